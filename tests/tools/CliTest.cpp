// zqe check and zqe demo as a user runs them: the real executable, the real
// library beside it, and serp-sim serving the demo corpus on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ServerState.h"
#include "platform/HostSupport.h"
#include "platform/Platform.h"
#include "host/DocumentReader.h"
#include "host/EngineHost.h"
#include "platform/Text.h"

namespace zqe::cli {
namespace {

namespace fs = std::filesystem;

// Paths baked in at build time are POSIX paths; under Wine they live on Z:.
std::string HostPath(const std::string& p) {
  if (fs::exists(p)) return p;
  if (fs::exists("Z:" + p)) return "Z:" + p;
  return p;
}

std::string TmpFile(const std::string& name) { return HostPath(ZQE_TEST_TMP_DIR) + "/" + name; }
std::string DemoFile(const std::string& name) { return HostPath(ZQE_DEMO_DATA_DIR) + "/" + name; }

struct Outcome {
  int code = -1;
  std::string output;  // standard output and standard error
};

// `program` is zqe itself unless a test runs a copy of it.
Outcome Zqe(std::vector<std::string> args, std::string program = "") {
  // Each check asks the engines: an answer cached by an earlier test would
  // spare the query a test is about.
  if (!args.empty() && args[0] == "check" && std::find(args.begin(), args.end(), "--cache") == args.end())
    args.insert(args.begin() + 1, "--no-cache");
  args.insert(args.begin(), program.empty() ? HostPath(ZQE_CLI) : program);
  std::string error;
  auto child = platform::ChildProcess::Start(args, error, true);
  Outcome o;
  if (!child) {
    o.output = error;
    return o;
  }
  std::string line;
  while (child->ReadLine(line, 120000)) o.output += line + "\n";
  o.code = child->Wait();
  return o;
}

int SimPort() {
  const char* state = std::getenv("ZQE_SERP_SIM_STATE");
  if (!state) return 0;
  return test::ServerState::Read(state).Int("port");
}

std::string WriteIni(const std::string& name, const std::string& body) {
  const std::string path = TmpFile(name);
  std::ofstream(path, std::ios::binary) << body;
  return path;
}

std::string SimIni(int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  // min-interval=0: the simulator needs no pace.
  return WriteIni("sim.ini", "[bing]\nTitle=Bing\nurl=" + base + "bing/\nsurl=" + base + "bing/s?q=%s\n" +
                                 "min-interval=0\n[baidu]\nTitle=Baidu\nurl=" + base + "baidu/\nsurl=" + base +
                                 "baidu/s?wd=%s\nmin-interval=0\n");
}

nlohmann::json ReadJson(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return nlohmann::json::parse(ss.str());
}

// What the sample borrows from which corpus line (see data/demo/README.md),
// and what it does not borrow at all.
const std::pair<const char*, int> kBorrowed[] = {
    {"活字印刷并不是一夜之间改变世界的发明。", 1}, {"早期的工匠需要反复试验陶土", 1},
    {"城市里骑自行车通勤的人越来越多。", 3},     {"专用车道让骑车变得更安全", 3},
    {"机器翻译的质量在过去十年里有了明显提高。", 4}, {"但遇到成语、双关语", 4},
    {"Sourdough bread depends", 6},              {"A healthy starter doubles", 6},
    {"Coral reefs cover less than 1 percent", 7}, {"The lighthouse keeper climbed", 5},
};
const char* const kOriginal[] = {
    "关于技术与日常生活的几点笔记", "我认为，真正的变化", "在我们学校附近", "我自己每天骑车上班", "比如“画蛇添足”",
    "Some notes in English, e.g. on bread", "My own starter", "Last summer I visited", "Nobody in my family",
};

// Every sentence of the sample has the verdict and source it should.
void ExpectSampleVerdicts(const nlohmann::json& report) {
  ASSERT_EQ(report["documents"].size(), 1u);
  const auto& sentences = report["documents"][0]["sentences"];
  EXPECT_EQ(sentences.size(), std::size(kBorrowed) + std::size(kOriginal));
  for (const auto& s : sentences) {
    const std::string text = s["text"];
    bool known = false;
    for (const auto& [prefix, line] : kBorrowed) {
      if (text.rfind(prefix, 0) != 0) continue;
      known = true;
      EXPECT_EQ(s["verdict"], "copied") << text;
      const std::string n = std::to_string(line);
      EXPECT_EQ(s.value("url", ""), "http://site" + n + ".example.com/doc/" + n + ".html") << text;
      EXPECT_FALSE(s.value("engine", "").empty()) << text;
    }
    for (const char* prefix : kOriginal) {
      if (text.rfind(prefix, 0) != 0) continue;
      known = true;
      EXPECT_EQ(s["verdict"], "original") << text;
    }
    EXPECT_TRUE(known) << "unexpected sentence: " << text;
  }
  // Lines 1, 3, 4, 6 lend two sentences each, 5 and 7 one.
  ASSERT_EQ(report["sources"].size(), 6u);
  EXPECT_EQ(report["sources"][0]["sentences"], 2);
  EXPECT_EQ(report["sources"][5]["sentences"], 1);
  const double originality = report["originality"];
  EXPECT_GT(originality, 30.0);
  EXPECT_LT(originality, 60.0);
}

// The first sentence is in the corpus, the second is not.
constexpr const char kMixedDocForDrip[] =
    "活字印刷并不是一夜之间改变世界的发明。我自己每天骑车上班，单程大约二十分钟，比坐公交还快一些。";

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = SimPort();
    if (port_ == 0) GTEST_SKIP() << "serp-sim is not running: run these tests through ctest";
  }
  int port_ = 0;
};

TEST(CliExitTest, UsageErrorsExitWithOne) {
  const std::string sample = DemoFile("sample.txt");
  EXPECT_EQ(Zqe({"check", "--threads", "0", sample}).code, 1);
  EXPECT_EQ(Zqe({"check", "--format", "pdf", sample}).code, 1);
  EXPECT_EQ(Zqe({"check", "--encoding", "latin1", sample}).code, 1);
  const Outcome missing = Zqe({"check", TmpFile("no-such-document.txt")});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

TEST(CliExitTest, MissingLibraryExitsWithTwo) {
  const Outcome o = Zqe({"check", "--library", TmpFile("no-such-library"), DemoFile("sample.txt")});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.output.find("cannot load the engine library"), std::string::npos) << o.output;
}

TEST(CliExitTest, MissingDefinitionFileIsExplained) {
  const Outcome o = Zqe({"check", "--config", TmpFile("no-such.ini"), DemoFile("sample.txt")});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.output.find("status 1206 (the definition file could not be loaded)"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("last-error value 2 (the definition file does not exist)"), std::string::npos) << o.output;
}

TEST(CliExitTest, DefinitionFileWithoutUsableEnginesExitsWithTwo) {
  const std::string ini = WriteIni("empty.ini", "[bing]\nTitle=Bing\nurl=http://127.0.0.1:9/\n");
  const Outcome o = Zqe({"check", "--config", ini, DemoFile("sample.txt")});
  EXPECT_EQ(o.code, 2);
  EXPECT_NE(o.output.find("defines no usable engine"), std::string::npos) << o.output;
}

// A saved 360 Search page in the layout that dropped id="m-result": the
// built-in rules find no entry on it.
constexpr char kNewer360Page[] =
    "<html><head><title>q - 360</title></head><body><ul class=\"result\">"
    "<li class=\"res-list\"><h3 class=\"res-title\"><a href=\"http://a.example.com/1\">One</a></h3>"
    "<p class=\"res-desc\">Nothing to see in this entry at all</p>"
    "<p class=\"res-linkinfo\"><cite>a.example.com/1 2020-01-05&rsaquo;</cite></p></li>"
    "<li class=\"res-list\"><h3 class=\"res-title\"><a href=\"http://b.example.com/2\">Two</a></h3>"
    "<p class=\"res-desc\">The quick brown fox jumps over the lazy dog near the river bank</p></li>"
    "</ul></body></html>";

std::string RulesIni(const std::string& name, const std::string& rules360) {
  return WriteIni(name, "[360so]\nTitle=360\nurl=http://127.0.0.1:9/\nsurl=http://127.0.0.1:9/s?q=%s\n" + rules360 +
                            "\n[bing]\nTitle=Bing\nurl=http://127.0.0.1:9/\nsurl=http://127.0.0.1:9/s?q=%s\n");
}

TEST(CliRulesTest, RulesCheckCountsWhatEachEnginesRulesFind) {
  const std::string page = WriteIni("newer-360.html", kNewer360Page);
  const std::string rules = RulesIni("rules-newer.ini",
                                     "entry-selector=ul#m-result li.res-list, ul.result li.res-list\n"
                                     "cite-selector=p.res-linkinfo cite\n");
  const Outcome o = Zqe({"rules", "--check", rules, "--json", page});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto out = nlohmann::json::parse(o.output);
  const auto& engines = out["pages"][0]["engines"];
  EXPECT_EQ(engines["360so"]["entries"], 2) << o.output;
  EXPECT_EQ(engines["360so"]["links"], 2);
  EXPECT_EQ(engines["360so"]["texts"], 2);
  EXPECT_EQ(engines["360so"]["citations"], 1);
  EXPECT_EQ(engines["360so"]["dates"], 1);
  EXPECT_EQ(engines["360so"]["page"], "result page");
  EXPECT_EQ(engines["bing"]["entries"], 0);
  EXPECT_EQ(engines["bing"]["page"], "not recognised");

  const Outcome builtin = Zqe({"rules", "--check", RulesIni("rules-none.ini", ""), "--engine", "360so", page});
  ASSERT_EQ(builtin.code, 0) << builtin.output;
  EXPECT_NE(builtin.output.find("not recognised"), std::string::npos) << builtin.output;
  EXPECT_EQ(builtin.output.find("bing"), std::string::npos) << builtin.output;

  const Outcome bad = Zqe({"rules", "--check", RulesIni("rules-bad.ini", "entry-selector=li.res-list[class\n"), page});
  EXPECT_EQ(bad.code, 2) << bad.output;
  EXPECT_NE(bad.output.find("bad entry-selector \"li.res-list[class\""), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("not recognised"), std::string::npos) << "the engine falls back: " << bad.output;
}

// Selectors the grammar takes but no definition means: an empty member is
// an error (the built-in rules are kept), a name holding ">" a warning.
TEST(CliRulesTest, RulesCheckRejectsAnEmptyMemberAndWarnsOfAJoinedCombinator) {
  const std::string page = WriteIni("newer-360.html", kNewer360Page);
  const struct {
    const char* name;
    const char* rules;
    int code;
    const char* line;
    bool builtIn;  // the engine counts with its built-in rules
  } cases[] = {
      {"rules-empty-member.ini", "entry-selector=ul.result li.res-list,\n", 2,
       "zqe rules: SE define 360so: bad entry-selector \"ul.result li.res-list,\" (empty member of the selector "
       "group [1,23]), the engine keeps its built-in rules",
       true},
      {"rules-lone-comma.ini", "entry-selector=,\n", 2, "(empty member of the selector group [1,1])", true},
      {"rules-joined.ini", "entry-selector=ul.result li.res-list\nlink-selector=h3.res-title>a\n", 0,
       "zqe rules: warning: SE define 360so: link-selector \"h3.res-title>a\": the name \"res-title>a\" at [1,4] "
       "holds \">\"",
       false},
  };
  for (const auto& c : cases) {
    const Outcome o = Zqe({"rules", "--check", RulesIni(c.name, c.rules), "--engine", "360so", "--json", page});
    EXPECT_EQ(o.code, c.code) << c.name << o.output;
    EXPECT_NE(o.output.find(c.line), std::string::npos) << c.name << o.output;
    // The built-in rules find no entry on this layout; the joined name finds
    // the entries and no link in them.
    EXPECT_NE(o.output.find(c.builtIn ? "\"entries\": 0" : "\"links\": 0"), std::string::npos) << c.name << o.output;
  }
}

TEST(CliRulesTest, ExtractUsesTheDefinitionFilesRulesAndNamesThem) {
  const std::string page = WriteIni("newer-360.html", kNewer360Page);
  const std::string rules = RulesIni("rules-extract.ini", "entry-selector=ul#m-result li.res-list, ul.result li.res-list\n");
  const std::string fox = "The quick brown fox jumps over the lazy dog near the river bank";
  const Outcome o =
      Zqe({"extract", "--config", rules, "--rules", "--json", "--engine", "360so", "--sentence", fox, page});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto out = nlohmann::json::parse(o.output);
  EXPECT_EQ(out["url"], "http://b.example.com/2");
  ASSERT_EQ(out["entries"].size(), 2u) << o.output;
  const auto& first = out["entries"][0];
  EXPECT_EQ(first["skipped"], "no match");
  EXPECT_EQ(first["short_url"], "a.example.com/1 \u203A");  // every entry's citation while rules are shown
  EXPECT_EQ(first["rules"]["entry"], "ul.result li.res-list (definition)");
  EXPECT_EQ(first["rules"]["link"], "h3.res-title a (built-in)");
  EXPECT_EQ(first["rules"]["citation"], "p.res-linkinfo cite (built-in)");
  EXPECT_EQ(first["rules"]["date"],
            "date-mask *[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]? (built-in)");
  EXPECT_EQ(out["entries"][1]["rules"]["citation"], "");

  const Outcome builtin = Zqe({"extract", "--builtin", "--json", "--engine", "360so", "--sentence", fox, page});
  EXPECT_EQ(builtin.code, 1) << builtin.output;
  EXPECT_EQ(nlohmann::json::parse(builtin.output)["error_code"], -6);
}

// The pages of tests/data/search/kinds, named engine.kind.html: zqe extract
// and zqe rules --check call each page what its name says, with the code a
// check gets (the host tests check the same pages through the library).
TEST(CliRulesTest, ExtractAndRulesCallEachPageWhatACheckDoes) {
  const std::map<std::string, std::pair<std::string, int>> kinds = {
      {"results", {"result page", 1}},         {"noresults", {"no results page", 1}},
      {"block", {"block page", -5}},           {"notrecognised", {"not recognised", -6}},
      {"nobody", {"no body", -3}}};
  const std::string probe = "zqe rules check probe sentence that no result page holds 7291835046";
  size_t pages = 0;
  for (const auto& file : fs::directory_iterator(HostPath(ZQE_KINDS_DIR))) {
    const std::string name = file.path().filename().string();
    const std::string page = file.path().string();
    const size_t dot = name.find('.');
    const std::string engine = name.substr(0, dot);
    const auto kind = kinds.find(name.substr(dot + 1, name.rfind('.') - dot - 1));
    ASSERT_NE(kind, kinds.end()) << name;
    const Outcome x = Zqe({"extract", "--config", HostPath(ZQE_SHIPPED_ENGINES_INI), "--json", "--engine", engine,
                           "--sentence", probe, page});
    ASSERT_EQ(x.code, 1) << name << x.output;
    const auto extracted = nlohmann::json::parse(x.output);
    EXPECT_EQ(extracted["page"], kind->second.first) << name;
    EXPECT_EQ(extracted["error_code"], kind->second.second) << name;
    const Outcome r = Zqe({"rules", "--check", HostPath(ZQE_SHIPPED_ENGINES_INI), "--json", "--engine", engine, page});
    ASSERT_EQ(r.code, 0) << name << r.output;
    const auto rules = nlohmann::json::parse(r.output);
    const auto& counted = rules["pages"][0]["engines"][engine];
    EXPECT_EQ(counted["page"], kind->second.first) << name;
    EXPECT_EQ(counted["error_code"], kind->second.second) << name;
    ++pages;
  }
  EXPECT_GE(pages, 10u);
}

// A hit with result-url=target: the URL is the target, the page's own link
// stays beside it.
TEST(CliRulesTest, ExtractShowsTheTargetAndTheEnginesLink) {
  const std::string page = HostPath(ZQE_KINDS_DIR) + "/bing.results.html";
  const std::string sentence = "A page about kinds of pages and nothing else.";
  const std::string link = "https://www.bing.com/ck/a?!&&p=1&u=a1aHR0cHM6Ly9leGFtcGxlLmNvbS9wYWdl&ntb=1";
  const Outcome target = Zqe({"extract", "--config", HostPath(ZQE_SHIPPED_ENGINES_INI), "--json", "--engine", "bing",
                              "--sentence", sentence, page});
  ASSERT_EQ(target.code, 0) << target.output;
  const auto t = nlohmann::json::parse(target.output);
  EXPECT_EQ(t["url"], "https://example.com/page");
  EXPECT_EQ(t["engine_url"], link);
  const Outcome builtin = Zqe({"extract", "--builtin", "--json", "--engine", "bing", "--sentence", sentence, page});
  ASSERT_EQ(builtin.code, 0) << builtin.output;
  const auto b = nlohmann::json::parse(builtin.output);
  EXPECT_EQ(b["url"], link);
  EXPECT_EQ(b["engine_url"], link);
}

TEST_F(CliTest, UnknownEngineNameIsAUsageError) {
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing,altavista", DemoFile("sample.txt")});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.output.find("no engine named altavista is loaded (loaded: bing, baidu)"), std::string::npos)
      << o.output;
}

TEST_F(CliTest, AnEngineNamedTwiceInAnyCaseIsAskedOnce) {
  const std::string out = TmpFile("twice.json");
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing,BING,Bing", "--format", "json",
                         "--quiet", "--out", out, DemoFile("sample.txt")});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["engines"], nlohmann::json({"bing"}));
  for (const auto& s : report["documents"][0]["sentences"]) {
    EXPECT_EQ(s["coverage"]["selected"], 1) << s["text"];
    EXPECT_EQ(s["engines"].size(), 1u) << s["text"];
  }
  ExpectSampleVerdicts(report);
}

// Names and filters are bytes from the command line: not UTF-8, they still
// make a JSON report (U+FFFD where they do not decode), not exit 2 after
// the whole run with an empty file.
TEST_F(CliTest, NonUtf8FilterAndFileNameGoIntoJsonWithInvalidBytesReplaced) {
  std::string doc = DemoFile("sample.txt");
#if !defined(ZQE_PLATFORM_WINDOWS)
  doc = TmpFile("latin1-\xE9t\xE9.txt");
  std::ofstream(doc, std::ios::binary) << "活字印刷并不是一夜之间改变世界的发明。";
#endif
  const std::string out = TmpFile("non-utf8.json");
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--filter",
                         "*.example.org\xFF\xFE", "--format", "json", "--quiet", "--out", out, doc});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["filter"], "*.example.org\uFFFD\uFFFD");
#if !defined(ZQE_PLATFORM_WINDOWS)
  EXPECT_NE(report["documents"][0]["path"].get<std::string>().find("latin1-\uFFFDt\uFFFD.txt"), std::string::npos);
  EXPECT_EQ(report["documents"][0]["sentences"][0]["verdict"], "copied");
#endif
}

// The report file is replaced only by a whole new one: a run that fails
// (here: no library) leaves the earlier report as it was, and no
// temporary file beside it.
TEST_F(CliTest, AFailedRunLeavesTheEarlierReportInPlace) {
  const std::string dir = TmpFile("keep-report");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string out = dir + "/report.txt";
  std::ofstream(out, std::ios::binary) << "the earlier report\n";
  for (const char* format : {"text", "json", "html"}) {
    const Outcome o = Zqe({"check", "--library", TmpFile("no-such-library"), "--format", format, "--out", out,
                           DemoFile("sample.txt")});
    EXPECT_EQ(o.code, 2) << o.output;
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), "the earlier report\n") << format;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << format;
  }
  // A run that succeeds replaces it.
  const Outcome ok = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--format", "json", "--quiet",
                          "--out", out, DemoFile("sample.txt")});
  ASSERT_EQ(ok.code, 0) << ok.output;
  ExpectSampleVerdicts(ReadJson(out));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Nothing of the document reaches the terminal as a control character:
// no escape sequence, bell, carriage return or C1 control in any line.
TEST_F(CliTest, TextReportEscapesControlCharactersFromTheDocument) {
  const std::string doc = TmpFile("controls.txt");
  std::ofstream(doc, std::ios::binary)
      << "My printer rang\x07 its bell and \x1b[2J cleared\r the screen \xC2\x9B" "31m twice today.\n"
         "活字印刷并不是一夜之间改变世界的发明。\x1b]0;title\x07\n";
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--quiet", doc});
  ASSERT_EQ(o.code, 0) << o.output;
  for (const char* bad : {"\x1b", "\x07", "\r", "\xC2\x9B"})
    EXPECT_EQ(o.output.find(bad), std::string::npos) << "0x" << std::hex << (static_cast<unsigned>(bad[0]) & 0xFF)
                                                     << "\n" << o.output;
  EXPECT_NE(o.output.find("My printer rang  its bell and  [2J cleared"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("copied      活字印刷并不是一夜之间改变世界的发明。"), std::string::npos) << o.output;
}

// On a layout that links through the engine's redirect, the report names the
// result's own address and keeps the engine's link beside it in the JSON,
// from a worker process and in this process alike.
TEST_F(CliTest, ReportsTheTargetAndKeepTheEnginesLinkBesideIt) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
  const std::string ini = WriteIni("newer.ini", "[bing]\nTitle=Bing\nurl=" + base + "bing/\nsurl=" + base +
                                                    "bing/s?q=~newer~%s\nmin-interval=0\nresult-url=target\n");
  const std::string doc = TmpFile("newer.txt");
  std::ofstream(doc, std::ios::binary) << "活字印刷并不是一夜之间改变世界的发明。\n";
  for (const char* where : {"--workers", "--in-process"}) {
    const std::string out = TmpFile("newer.json");
    const Outcome o = Zqe({"check", "--config", ini, where, "--format", "json", "--quiet", "--out", out, doc});
    ASSERT_EQ(o.code, 0) << o.output;
    const auto s = ReadJson(out)["documents"][0]["sentences"][0];
    ASSERT_EQ(s["verdict"], "copied") << s.dump();
    EXPECT_EQ(s["url"], "http://site1.example.com/doc/1.html") << where << s.dump();
    const std::string link = s.value("engine_url", "");
    EXPECT_EQ(link.rfind("https://www.bing.com/ck/a?", 0), 0u) << where << s.dump();
    EXPECT_NE(link.find("&u=a1"), std::string::npos) << where << s.dump();
  }
}

// A variable in this process's environment, and so in that of the zqe it
// starts and of zqe's workers, for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { Set(value); }
  ~ScopedEnv() { Set(nullptr); }

 private:
  void Set(const char* value) {
#if defined(ZQE_PLATFORM_WINDOWS)
    _putenv_s(name_, value ? value : "");  // "" removes it
#else
    if (value) setenv(name_, value, 1);
    else unsetenv(name_);
#endif
  }
  const char* name_;
};

// A worker process per engine answers as the checks in one process do,
// sentence by sentence and engine by engine.
TEST_F(CliTest, WorkersGiveTheVerdictsOfTheChecksInOneProcess) {
  std::map<std::string, nlohmann::json> reports;
  for (const char* where : {"--workers", "--in-process"}) {
    const std::string out = TmpFile(std::string("where") + where + ".json");
    const Outcome o = Zqe({"check", "--config", SimIni(port_), where, "--all-engines", "--format", "json", "--quiet",
                           "--out", out, DemoFile("sample.txt")});
    ASSERT_EQ(o.code, 0) << where << "\n" << o.output;
    EXPECT_EQ(o.output.find("cannot start a worker"), std::string::npos) << o.output;
    reports[where] = ReadJson(out);
    ExpectSampleVerdicts(reports[where]);
  }
  EXPECT_EQ(reports["--workers"]["workers"], true);
  EXPECT_EQ(reports["--in-process"]["workers"], false);
  const auto& a = reports["--workers"]["documents"][0]["sentences"];
  const auto& b = reports["--in-process"]["documents"][0]["sentences"];
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]["text"], b[i]["text"]);
    EXPECT_EQ(a[i]["verdict"], b[i]["verdict"]) << a[i]["text"];
    EXPECT_EQ(a[i]["engines"], b[i]["engines"]) << a[i]["text"];
    EXPECT_EQ(a[i].value("url", ""), b[i].value("url", "")) << a[i]["text"];
  }
  EXPECT_EQ(reports["--workers"]["engine_answers"], reports["--in-process"]["engine_answers"]);
}

// A worker that dies in the middle of a check (made to by the test hook
// ZQE_TEST_WORKER_EXIT_AFTER, the same on every system) leaves that check
// the engine's fetch error, never "no hit"; the next check gets a new
// worker.
TEST_F(CliTest, AWorkerThatDiesIsTheEnginesFetchErrorNeverNoHit) {
  const std::string out = TmpFile("dying.json");
  Outcome o;
  {
    ScopedEnv hook("ZQE_TEST_WORKER_EXIT_AFTER", "2");
    o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--workers", "--format", "json", "--quiet",
             "--out", out, DemoFile("sample.txt")});
  }
  EXPECT_TRUE(o.code == 0 || o.code == 3) << o.code << "\n" << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["workers"], true);
  size_t lost = 0;
  for (const auto& s : report["documents"][0]["sentences"]) {
    const std::string text = s["text"];
    const std::string answer = s["engines"]["bing"];
    if (answer == "fetch error") {
      ++lost;
      EXPECT_EQ(s["engine_errors"]["bing"]["error"], "the engine's worker process ended before it answered") << text;
      EXPECT_EQ(s["verdict"], "not checked") << text;
      continue;
    }
    bool borrowed = false;
    for (const auto& [prefix, line] : kBorrowed) borrowed |= text.rfind(prefix, 0) == 0;
    EXPECT_EQ(answer, borrowed ? "hit" : "no hit") << text;
  }
  EXPECT_GE(lost, 1u);
  // Answers after the first death came from a worker started again.
  const auto& bing = report["engine_answers"]["bing"];
  EXPECT_GT(bing["hit"].get<int>() + bing["no_hit"].get<int>(), 2);
  EXPECT_EQ(bing["fetch_error"].get<size_t>(), lost);
}

// zqe in a folder whose name the system's ANSI code page cannot hold: its
// workers are started with that folder's library and definition file, and
// must be able to load them.
TEST_F(CliTest, WorkersRunFromAFolderWithANonAsciiName) {
  auto u8 = [](const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); };
  const std::string dir = TmpFile("工具 ü");
  fs::create_directories(u8(dir));
  const fs::path cli = fs::path(HostPath(ZQE_CLI));
  const std::string copy = dir + "/" + cli.filename().string();
  // Removed first: MinGW's copy_file does not overwrite.
  fs::remove(u8(copy));
  fs::copy_file(cli, u8(copy));
  fs::remove(u8(dir + "/" + LibraryFileName()));
  fs::copy_file(cli.parent_path() / LibraryFileName(), u8(dir + "/" + LibraryFileName()));
  {
    std::ifstream ini(SimIni(port_), std::ios::binary);
    std::ofstream(u8(dir + "/engines.ini"), std::ios::binary) << ini.rdbuf();
  }
  const std::string out = TmpFile("non-ascii-folder.json");
  const Outcome o = Zqe({"check", "--workers", "--format", "json", "--quiet", "--out", out, DemoFile("sample.txt")},
                        copy);
  ASSERT_EQ(o.code, 0) << o.output;
  EXPECT_EQ(o.output.find("cannot start a worker"), std::string::npos) << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["workers"], true);
  ExpectSampleVerdicts(report);
}

TEST_F(CliTest, CheckNamesTheBorrowedSentencesAndTheirSources) {
  const std::string out = TmpFile("check.json");
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--format", "json", "--quiet",
                         "--out", out, DemoFile("sample.txt")});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["engines"], nlohmann::json({"bing"}));
  ExpectSampleVerdicts(report);
  for (const auto& s : report["documents"][0]["sentences"]) {
    if (s["verdict"] == "copied") {
      EXPECT_EQ(s["engine"], "bing");
    }
  }
}

TEST_F(CliTest, Utf16InputAndHostThreadsGiveTheSameVerdicts) {
  // The sample re-encoded as UTF-16BE with a byte-order mark.
  std::ifstream in(DemoFile("sample.txt"), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string be = "\xFE\xFF";
  for (char16_t c : Utf8ToU16(ss.str())) be += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  const std::string doc = TmpFile("sample-utf16be.txt");
  std::ofstream(doc, std::ios::binary) << be;

  const std::string out = TmpFile("check16.json");
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--threads", "3", "--format", "json", "--quiet", "--out",
                         out, doc});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["documents"][0]["encoding"], "utf-16be with BOM");
  EXPECT_EQ(report["threads"], 3);
  ExpectSampleVerdicts(report);
}

TEST_F(CliTest, DemoReportsOriginalityAndSources) {
  const std::string out = TmpFile("demo.json");
  const Outcome o = Zqe({"demo", "--port", std::to_string(port_), "--format", "json", "--quiet", "--out", out});
  ASSERT_EQ(o.code, 0) << o.output;
  const auto report = ReadJson(out);
  EXPECT_EQ(report["engines"], nlohmann::json({"baidu", "sougou", "bing", "360so", "google"}));
  ExpectSampleVerdicts(report);
}

TEST_F(CliTest, DemoHtmlHighlightsTheBorrowedSentences) {
  const std::string out = TmpFile("demo.html");
  const Outcome o = Zqe({"demo", "--port", std::to_string(port_), "--format", "html", "--quiet", "--out", out});
  ASSERT_EQ(o.code, 0) << o.output;
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string html = ss.str();
  EXPECT_NE(html.find(">活字印刷并不是一夜之间改变世界的发明。<a class=\"ref\" href=\"#src"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"http://site7.example.com/doc/7.html\""), std::string::npos);
}

// A server that drips the result page a byte at a time: the definition's
// http-timeout ends each fetch, so a short budget ends the run promptly
// instead of holding it (and every engine behind the one fetch at a time)
// for as long as the server drips.
TEST_F(CliTest, ADrippingServerIsGivenUpAtTheTimeOutAndTheRunEndsPromptly) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
  const std::string ini = WriteIni("drip.ini", "[google]\nTitle=Google\nurl=" + base + "google/\nsurl=" + base +
                                                   "google/s?mode=drip&drip=500&q=%s\nhttp-timeout=1500\n");
  const std::string doc = TmpFile("drip.txt");
  std::ofstream(doc, std::ios::binary) << kMixedDocForDrip;
  const std::string out = TmpFile("drip.json");
  const auto t0 = std::chrono::steady_clock::now();
  const Outcome o = Zqe({"check", "--config", ini, "--budget", "1000", "--format", "json", "--quiet", "--out", out, doc});
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(o.code, 3) << o.output;  // nothing could be checked
  // Two sentences, each fetch given up at 1.5 s.
  EXPECT_LT(ms, 9000) << o.output;
  const nlohmann::json report = ReadJson(out);
  ASSERT_EQ(report["documents"][0]["sentences"].size(), 2u) << report.dump(2);
  for (const auto& sentence : report["documents"][0]["sentences"])
    EXPECT_EQ(sentence["engines"]["google"], "timed out") << sentence.dump(2);
}

// Three engines on serp-sim: baidu gets its verification page, bing
// answers, google answers only after the budget has run out.
std::string MixedIni(int port) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  return WriteIni("mixed.ini", "[baidu]\nTitle=Baidu\nurl=" + base + "baidu/\nsurl=" + base +
                                   "baidu/s?mode=verify&wd=%s\n" + "[bing]\nTitle=Bing\nurl=" + base +
                                   "bing/\nsurl=" + base + "bing/s?q=%s\nmin-interval=0\n" +
                                   "[google]\nTitle=Google\nurl=" + base + "google/\nsurl=" + base +
                                   "google/s?delay=5000&q=%s\nhttp-timeout=20000\n");
}

// The first sentence is in the corpus, the second is not.
constexpr const char kMixedDoc[] = "活字印刷并不是一夜之间改变世界的发明。我自己每天骑车上班，单程大约二十分钟，比坐公交还快一些。";
constexpr const char kMixedBudget[] = "2500";

TEST_F(CliTest, CoverageNamesTheBlockedAndTimedOutEnginesInJson) {
  const auto run = [&](const std::string& name, const std::string& text) {
    const std::string doc = TmpFile(name + ".txt");
    std::ofstream(doc, std::ios::binary) << text;
    const std::string out = TmpFile(name + ".json");
    const Outcome o = Zqe({"check", "--config", MixedIni(port_), "--budget", kMixedBudget, "--format", "json",
                           "--quiet", "--out", out, doc});
    EXPECT_EQ(o.code, 0) << o.output;
    return ReadJson(out);
  };
  // Both sentences: the copied one, and baidu's rest over both.
  const auto report = run("mixed", kMixedDoc);
  EXPECT_EQ(report["engines"], nlohmann::json({"baidu", "bing", "google"}));
  EXPECT_EQ(report["budget_ms"], 2500);
  EXPECT_EQ(report["too_little_checked"], false);
  const auto& doc0 = report["documents"][0];
  ASSERT_EQ(doc0["sentences"].size(), 2u);
  const auto& copied = doc0["sentences"][0];
  EXPECT_EQ(copied["verdict"], "copied");
  EXPECT_EQ(copied["engine"], "bing");
  // Once bing hit, google is spared.
  EXPECT_EQ(copied["engines"], nlohmann::json({{"baidu", "blocked"}, {"bing", "hit"}, {"google", "not asked"}}));
  EXPECT_EQ(copied["coverage"], nlohmann::json({{"answered", 1}, {"selected", 3},
                                                {"text", "hit on bing; baidu blocked; not asked: google"}}));
  EXPECT_EQ(doc0["engine_answers"]["baidu"]["blocked"], 2);
  EXPECT_EQ(doc0["engine_answers"]["bing"]["hit"], 1);
  EXPECT_EQ(doc0["engine_answers"]["google"]["not_asked"], 1);
  // baidu rests after its block page: one query, and "blocked" for the
  // second sentence without another.
  EXPECT_EQ(report["queries"]["engines"]["baidu"], 1);
  EXPECT_EQ(report["engine_answers"], doc0["engine_answers"]);
  // The original sentence alone: while bing was busy with the first one,
  // google could stand in for it on the second, and its late answer would
  // spend that sentence's budget before bing's turn.
  const auto alone = run("mixed-original", kMixedDoc + std::string_view(kMixedDoc).find("我自己"));
  const auto& one = alone["documents"][0];
  ASSERT_EQ(one["sentences"].size(), 1u);
  const auto& original = one["sentences"][0];
  EXPECT_EQ(original["verdict"], "original");
  EXPECT_EQ(original["engines"], nlohmann::json({{"baidu", "blocked"}, {"bing", "no hit"}, {"google", "timed out"}}));
  EXPECT_EQ(original["coverage"]["text"], "no hit on 1 of 3 engines; baidu blocked; google timed out");
  EXPECT_EQ(one["summary"]["sentences"]["not_checked"], 0);
  EXPECT_EQ(one["engine_answers"]["bing"]["no_hit"], 1);
  EXPECT_EQ(one["engine_answers"]["google"]["timed_out"], 1);
  // Only bing looked: the one original sentence, nothing copied.
  EXPECT_EQ(alone["originality"], 100.0);
}

TEST_F(CliTest, CoverageLinesInTheTextReport) {
  const std::string doc = TmpFile("mixed-one.txt");
  std::ofstream(doc, std::ios::binary) << "我自己每天骑车上班，单程大约二十分钟，比坐公交还快一些。";
  const Outcome o =
      Zqe({"check", "--config", MixedIni(port_), "--budget", kMixedBudget, "--quiet", doc});
  ASSERT_EQ(o.code, 0) << o.output;
  for (const char* expected : {
           "Engines:     baidu, bing, google  (budget 2500 ms per sentence)\n",
           "Sentences:   1: 0 copied, 1 original, 0 not checked; 0 too short\n",
           "  baidu                 0       0        1               0            0          0          0          0\n",
           "  bing                  0       1        0               0            0          0          0          0\n",
           "  google                0       0        0               0            0          1          0          0\n",
           "        no hit on 1 of 3 engines; baidu blocked; google timed out\n",
       })
    EXPECT_NE(o.output.find(expected), std::string::npos) << expected << "\n----\n" << o.output;
}

TEST_F(CliTest, EnginesAfterALateOneTimeOutUnaskedAndItsLateAnswerDoesNotCount) {
  const std::string doc = TmpFile("late-first.txt");
  std::ofstream(doc, std::ios::binary) << "活字印刷并不是一夜之间改变世界的发明。";
  const std::string out = TmpFile("late-first.json");
  const Outcome o = Zqe({"check", "--config", MixedIni(port_), "--engines", "google,bing", "--budget", kMixedBudget,
                         "--format", "json", "--quiet", "--out", out, doc});
  EXPECT_EQ(o.code, 3) << o.output;
  const auto s = ReadJson(out)["documents"][0]["sentences"][0];
  EXPECT_EQ(s["verdict"], "not checked");
  EXPECT_EQ(s["engines"], nlohmann::json({{"google", "timed out"}, {"bing", "timed out"}}));
  EXPECT_EQ(s["coverage"]["text"], "no engine answered; google timed out; bing timed out");
}

TEST_F(CliTest, TooLittleCheckedExitsWithThreeAndWarns) {
  const std::string out = TmpFile("blocked.json");
  const Outcome o = Zqe({"check", "--config", MixedIni(port_), "--engines", "baidu", "--format", "json", "--quiet",
                         "--out", out, DemoFile("sample.txt")});
  EXPECT_EQ(o.code, 3) << o.output;
  EXPECT_NE(o.output.find("zqe check: warning: 19 of 19 sentences not checked"), std::string::npos) << o.output;
  const auto report = ReadJson(out);  // the report is written all the same
  EXPECT_EQ(report["too_little_checked"], true);
  EXPECT_TRUE(report["originality"].is_null());
  EXPECT_EQ(report["engine_answers"]["baidu"]["blocked"], 19);
}

// ---- documents in other formats ---------------------------------------------

std::string DocumentFixture(const std::string& name) { return HostPath(ZQE_DOCUMENT_FIXTURES) + "/" + name; }

// The sample as .docx, .odt, .pdf, .html and .md: the same sentences, in the
// same order, with the same verdicts as the plain text; each sentence says
// where it stands.
TEST_F(CliTest, EveryDocumentFormatOfTheSampleGetsThePlainTextsVerdicts) {
  const std::string plainOut = TmpFile("formats-txt.json");
  ASSERT_EQ(Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--format", "json", "--quiet", "--out",
                 plainOut, DemoFile("sample.txt")})
                .code,
            0);
  const auto plain = ReadJson(plainOut)["documents"][0]["sentences"];
  const struct {
    std::string path;
    InputFormat format;
  } kCases[] = {{DemoFile("sample.docx"), InputFormat::kDocx},
                {DemoFile("sample.pdf"), InputFormat::kPdf},
                {DocumentFixture("sample.odt"), InputFormat::kOdt},
                {DocumentFixture("sample.html"), InputFormat::kHtml},
                {DocumentFixture("sample.md"), InputFormat::kMarkdown}};
  for (const auto& c : kCases) {
    const std::string out = TmpFile(std::string("formats-") + InputFormatName(c.format) + ".json");
    const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--format", "json", "--quiet",
                           "--out", out, c.path});
    if (!InputFormatBuiltIn(c.format)) {
      EXPECT_EQ(o.code, 1) << o.output;
      EXPECT_NE(o.output.find("which this build of zqe cannot read"), std::string::npos) << o.output;
      continue;
    }
    ASSERT_EQ(o.code, 0) << c.path << "\n" << o.output;
    const auto report = ReadJson(out);
    EXPECT_EQ(report["documents"][0]["format"], InputFormatName(c.format));
    ExpectSampleVerdicts(report);
    const auto& sentences = report["documents"][0]["sentences"];
    ASSERT_EQ(sentences.size(), plain.size()) << c.path;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(sentences[i]["text"], plain[i]["text"]) << c.path;
      EXPECT_EQ(sentences[i]["verdict"], plain[i]["verdict"]) << c.path << ": " << plain[i]["text"];
      // A paragraph a line of the text; PDF counts them page by page.
      if (c.format != InputFormat::kPdf) {
        EXPECT_EQ(sentences[i]["paragraph"], plain[i]["paragraph"]) << c.path;
      }
      EXPECT_EQ(sentences[i].contains("page"), c.format == InputFormat::kPdf) << c.path;
    }
  }
}

// One document that cannot be read is named, the others are still checked,
// and the exit code says that one was left out.
TEST_F(CliTest, ABadDocumentAmongSeveralIsReportedAndTheOthersChecked) {
  const std::string out = TmpFile("some-unread.json");
  const Outcome o = Zqe({"check", "--config", SimIni(port_), "--engines", "bing", "--format", "json", "--quiet",
                         "--out", out, DocumentFixture("damaged.docx"), DemoFile("sample.txt"),
                         DocumentFixture("text-named.docx")});
  EXPECT_EQ(o.code, 4) << o.output;
  // The Windows build reads no .docx at all, and says that instead.
  const bool docx = InputFormatBuiltIn(InputFormat::kDocx);
  EXPECT_NE(o.output.find(docx ? "damaged.docx: a damaged Word file: its zip archive cannot be opened"
                               : "damaged.docx: a Word (.docx) document, which this build of zqe cannot read"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("text-named.docx: named as Word (.docx), but it is not one"), std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("2 of 3 documents could not be read"), std::string::npos) << o.output;
  const auto report = ReadJson(out);
  ASSERT_EQ(report["documents"].size(), 3u);
  EXPECT_NE(report["documents"][0]["error"].get<std::string>().find(docx ? "damaged Word file" : "cannot read"),
            std::string::npos);
  EXPECT_TRUE(report["documents"][0]["sentences"].empty());
  EXPECT_FALSE(report["documents"][1].contains("error"));
  EXPECT_EQ(report["documents"][1]["sentences"].size(), 19u);
  EXPECT_EQ(report["summary"]["sentences"]["copied"], 10);

  // Nothing readable: nothing to check, a usage error as for a missing file.
  const Outcome none = Zqe({"check", "--config", SimIni(port_), "--quiet", DocumentFixture("bomb.docx")});
  EXPECT_EQ(none.code, 1) << none.output;
  EXPECT_NE(none.output.find(docx ? "(a zip bomb?)" : "cannot read"), std::string::npos) << none.output;
}

TEST(CliDemoTest, DemoStartsItsOwnSimulator) {
#if defined(ZQE_PLATFORM_WINDOWS)
  GTEST_SKIP() << "serp-sim runs natively; the Windows build reaches it through --port";
#else
  const std::string out = TmpFile("demo-own.json");
  const Outcome o = Zqe({"demo", "--format", "json", "--quiet", "--out", out});
  ASSERT_EQ(o.code, 0) << o.output;
  ExpectSampleVerdicts(ReadJson(out));
#endif
}

}  // namespace
}  // namespace zqe::cli
