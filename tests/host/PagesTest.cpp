// What a result page is, through the real library against serp-sim, with
// the shipped engines.ini pointed at it: the pages of
// tests/data/search/kinds give the codes their names say (the tools' test
// reads the same pages and expects the same kinds); markers that stand only
// in the echoed sentence decide nothing; entries without links are not
// looked at; each engine's newer layout reports the result's target with
// result-url=target and the engine's own link without the key.
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>

#include "HostCheckSupport.h"

namespace zqe::hosttest {
namespace {

const char* const kEngineNames[] = {"baidu", "sougou", "bing", "360so", "google"};

constexpr uint8_t kByteVerify = 251;   // -5
constexpr uint8_t kByteUnknown = 250;  // -6
constexpr uint8_t kByteNoBody = 253;   // -3

// The sentence the diagnostics probe pages with; no page holds it.
constexpr char16_t kProbe[] = u"zqe rules check probe sentence that no result page holds 7291835046";

// The shipped definition file with each engine's URLs on serp-sim, no rest
// after block pages, and without "result-url=target" unless Target.
std::filesystem::path ShippedOnSim(const std::string& fileName, bool Target) {
  std::ifstream in(ZQE_SHIPPED_ENGINES_INI, std::ios::binary);
  std::string line, section, out;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      section = line.substr(1, line.find(']') - 1);
      out += line + "\r\nhttp-timeout=15000\r\nsuspend-after-verify=0\r\n";
      continue;
    }
    if (line.rfind("url=", 0) == 0) line = "url=" + HomeUrl(section);
    else if (line.rfind("surl=", 0) == 0) line = "surl=" + SearchUrl(EngineSetup{section, ""});
    else if (line.rfind("http-timeout=", 0) == 0) continue;
    else if (!Target && line.rfind("result-url=", 0) == 0) continue;
    out += line + "\r\n";
  }
  const auto path = TempDir() / fileName;
  WriteUtf16File(path, out);
  return path;
}

// Each engine's link to its first result on serp-sim's newer layout, and
// that result's target.
constexpr char16_t kTarget[] = u"http://site2.example.com/doc/2.html";
std::u16string EngineLink(const std::string& engine) {
  if (engine == "baidu") return u"http://www.baidu.com/link?url=serp-sim-1";
  if (engine == "sougou") return u"/link?url=serp-sim-1";
  if (engine == "360so") return u"https://www.so.com/link?m=serp-sim-1";
  if (engine == "bing")
    return u"https://www.bing.com/ck/a?!&&p=serp-sim-1&ptn=3&ver=2&u=a1aHR0cDovL3NpdGUyLmV4YW1wbGUuY29tL2RvYy8yLmh0bWw&ntb=1";
  return u"/url?q=http://site2.example.com/doc/2.html&sa=U&ved=serp-sim-1";
}

TZQEInterface gIntf{};

class HostPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::SerpSim::Get().port() == 0) GTEST_SKIP() << test::SerpSim::Get().problem();
    ASSERT_NE(InitEntry(), nullptr);
    if (gIntf.Size != 0) return;
    gIntf.Size = sizeof gIntf;
    gIntf.Magic = ZQE_INTERFACE_MAGIC;
    ASSERT_EQ(InitEntry()(ShippedOnSim("pages-target.ini", true).u16string().c_str(), &gIntf), 0);
  }
  static uint8_t CodeOn(const std::string& engine, const std::u16string& text) {
    return CheckWithOne(gIntf, engine, text).r.ErrorCode;
  }
};

TEST_F(HostPages, KindsOfPagesGiveTheCodesTheToolsShow) {
  const std::map<std::string, uint8_t> codes = {{"results", 1},           {"noresults", 1},     {"block", kByteVerify},
                                                {"notrecognised", kByteUnknown}, {"nobody", kByteNoBody}};
  size_t pages = 0;
  for (const auto& file : std::filesystem::directory_iterator(ZQE_KINDS_DIR)) {
    const std::string name = file.path().filename().string();
    const size_t dot = name.find('.');
    const std::string engine = name.substr(0, dot);
    const std::string kind = name.substr(dot + 1, name.rfind('.') - dot - 1);
    ASSERT_TRUE(codes.count(kind)) << name;
    EXPECT_EQ(CodeOn(engine, u"~page:" + AsciiToU16(name) + u"~ " + kProbe), codes.at(kind)) << name;
    ++pages;
  }
  EXPECT_GE(pages, 10u);
}

TEST_F(HostPages, MarkersInTheEchoedSentenceDecideNothing) {
  const struct {
    const char* engine;
    const char16_t* sentence;
  } wording[] = {
      {"baidu", u"我们抱歉没有找到原来的文件，只好把整篇文章重新写了一遍。"},
      {"sougou", u"他说抱歉，没有找到那本书，明天再去图书馆看看。"},
      {"360so", u"工作人员在仓库里没有找到那批丢失的货物和单据。"},
      {"bing", u"There are no results for this claim in any report we read."},
      {"google", u"The archive did not match any documents we had on file."},
  };
  for (const auto& w : wording) {
    // (a) A page the engine does not know, which echoes the sentence, is
    // not the engine's "no results" page because the sentence says so.
    EXPECT_EQ(CodeOn(w.engine, u"~unknown~ " + std::u16string(w.sentence)), kByteUnknown) << w.engine;
    // Its own "no results" page, around the same echo, still is one.
    EXPECT_EQ(CodeOn(w.engine, u"~noresults~ " + std::u16string(w.sentence)), 1) << w.engine;
  }
  // (b) Google's "no results" page for a sentence about unusual traffic is
  // no block page.
  EXPECT_EQ(CodeOn("google", u"~noresults~ Our office firewall detected unusual traffic from a printer."), 1);
  // Its real block page still is one, whatever the sentence.
  EXPECT_EQ(CodeOn("google", u"~block~ Our office firewall detected unusual traffic from a printer."), kByteVerify);
  // (c) An ordinary error page saying 页面没有找到 is not 360's "no results".
  EXPECT_EQ(CodeOn("360so", u"~errorpage~ " + std::u16string(kMiss)), kByteUnknown);
  EXPECT_EQ(CodeOn("baidu", u"~errorpage~ " + std::u16string(kMiss)), kByteUnknown);
}

TEST_F(HostPages, EntriesWithoutLinksAreNotLookedAt) {
  for (const char* engine : kEngineNames) {
    // The sentence stands in the entries, which have no link to report.
    EXPECT_EQ(CodeOn(engine, u"~nolinks~ " + std::u16string(kFox)), kByteUnknown) << engine;
    EXPECT_EQ(CodeOn(engine, u"~nolinks~ " + std::u16string(kMiss)), kByteUnknown) << engine;
  }
}

TEST_F(HostPages, NewerLayoutsReportTheTargetWithResultUrlTarget) {
  for (const char* engine : kEngineNames) {
    const Record r = CheckWithOne(gIntf, engine, u"~newer~ " + std::u16string(kFox));
    ASSERT_EQ(r.r.ErrorCode, 0) << engine;
    EXPECT_EQ(FieldText(r.r.CheckUrl), kTarget) << engine;
    EXPECT_EQ(r.r.CheckUrlLen, static_cast<int32_t>(std::u16string_view(kTarget).size())) << engine;
  }
}

// The engine's link, behind the target's terminator in CheckUrl, for a host
// that asks for it; behind it, the host's own bytes stay for one that does
// not. One engine at a time and several competing.
TEST_F(HostPages, AHostThatAsksGetsTheEnginesLinkBehindTheTarget) {
  const auto behind = [](const TZQECheckResult& r) {
    const char16_t* p = r.CheckUrl + r.CheckUrlLen + 1;
    return std::u16string(p, std::find(p, r.CheckUrl + std::size(r.CheckUrl), u'\0'));
  };
  const std::u16string text = u"~newer~ " + std::u16string(kFox);
  for (const char* engine : kEngineNames) {
    TZQSEDef def = Selected(AsciiToU16(engine));
    TZQECheckParams params{};
    params.SEDefs = &def;
    params.SECount = 1;
    Record asked, not_asked;
    params.Reserved1 = ZQE_PARAMS_WANT_ENGINE_URL;
    ASSERT_TRUE(gIntf.Check(text.c_str(), nullptr, &params, 1, &asked.r)) << engine;
    EXPECT_EQ(FieldText(asked.r.CheckUrl), kTarget) << engine;
    EXPECT_EQ(behind(asked.r), EngineLink(engine)) << engine;
    params.Reserved1 = 0;
    ASSERT_TRUE(gIntf.Check(text.c_str(), nullptr, &params, 1, &not_asked.r)) << engine;
    EXPECT_EQ(FieldText(not_asked.r.CheckUrl), kTarget) << engine;
    EXPECT_EQ(not_asked.r.CheckUrl[not_asked.r.CheckUrlLen + 1], 0xA5A5) << engine;
  }
  TZQSEDef defs[] = {Selected(u"bing"), Selected(u"google")};
  TZQECheckParams params{};
  params.SEDefs = defs;
  params.SECount = 2;
  params.Reserved1 = ZQE_PARAMS_WANT_ENGINE_URL;
  Record r;
  ASSERT_TRUE(gIntf.Check(text.c_str(), nullptr, &params, 1, &r.r));
  EXPECT_EQ(FieldText(r.r.CheckUrl), kTarget);
  EXPECT_EQ(behind(r.r), EngineLink(U16ToUtf8(FieldText(r.r.SEName))));
}

// Run by the next test in a process of its own, which loads the file
// without the key first.
TEST(HostPagesChild, DISABLED_NewerLayoutsWithoutTheKey) {
  ASSERT_NE(test::SerpSim::Get().port(), 0) << test::SerpSim::Get().problem();
  TZQEInterface intf{};
  intf.Size = sizeof intf;
  intf.Magic = ZQE_INTERFACE_MAGIC;
  ASSERT_EQ(InitEntry()(ShippedOnSim("pages-link.ini", false).u16string().c_str(), &intf), 0);
  for (const char* engine : kEngineNames) {
    const Record r = CheckWithOne(intf, engine, u"~newer~ " + std::u16string(kFox));
    ASSERT_EQ(r.r.ErrorCode, 0) << engine;
    EXPECT_EQ(FieldText(r.r.CheckUrl), EngineLink(engine)) << engine;
  }
  intf.UnInit();
}

TEST_F(HostPages, NewerLayoutsReportTheEnginesLinkWithoutTheKey) {
  const auto [code, out] = RunTestInChild("HostPagesChild.DISABLED_NewerLayoutsWithoutTheKey");
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
}  // namespace zqe::hosttest
