// Definition files through the real library: a later InitZQE with another
// file loads that file (and reports a missing one), the same file keeps
// what it loaded; a definition whose surl has not exactly one "%s" gets no
// engine, and a literal escape in a surl reaches the engine as written.
// The library's state is process-wide: every test here starts with an
// InitZQE of its own.
#include "HostCheckSupport.h"

namespace zqe::hosttest {
namespace {

std::string Section(const std::string& name, const std::string& surl) {
  return "[" + name + "]\r\nTitle=" + name + "\r\nurl=" + HomeUrl(name) + "\r\nsurl=" + surl +
         "\r\nhttp-timeout=15000\r\n\r\n";
}

std::string SimUrl(const std::string& rest) {
  return "http://127.0.0.1:" + std::to_string(test::SerpSim::Get().port()) + rest;
}

class HostDefinitions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::SerpSim::Get().port() == 0) GTEST_SKIP() << test::SerpSim::Get().problem();
    ASSERT_NE(InitEntry(), nullptr);
    intf_.Size = sizeof intf_;
    intf_.Magic = ZQE_INTERFACE_MAGIC;
  }
  int32_t Init(const std::filesystem::path& file, uint32_t* lastError = nullptr) {
    const int32_t status = InitEntry()(file.u16string().c_str(), &intf_);
    if (lastError) *lastError = LastError();
    return status;
  }
  std::vector<std::u16string> Names() {
    int32_t count = -1;
    intf_.GetSEDefArr(nullptr, &count);
    std::vector<TZQSEDef> defs(static_cast<size_t>(std::max(count, 0)));
    TZQSEDef* p = defs.data();
    intf_.GetSEDefArr(&p, &count);
    std::vector<std::u16string> names;
    for (const TZQSEDef& d : defs) names.push_back(FieldText(d.Name));
    return names;
  }
  // The byte a one-engine check of kFox leaves, or the check's last-error
  // value when it was refused (as 1000 + value).
  int CheckFox(const std::string& engine) {
    TZQSEDef def = Selected(AsciiToU16(engine));
    TZQECheckParams params{};
    params.SEDefs = &def;
    params.SECount = 1;
    Record r;
    const bool found = intf_.Check(kFox, nullptr, &params, 1, &r.r) != 0;
    const uint32_t le = LastError();
    // A refused check names no engine in the record; a valid one leaves
    // the last-error value alone.
    if (!found && r.r.SEName[0] == 0xA5A5) return 1000 + static_cast<int>(le);
    return found ? 0 : r.r.ErrorCode;
  }
  TZQEInterface intf_{};
};

TEST_F(HostDefinitions, AnotherFileIsLoadedAfterUnInitOrWithoutOneTheSameFileIsKept) {
  const auto a = TempDir() / "defs-a.ini";
  const auto b = TempDir() / "defs-b.ini";
  WriteUtf16File(a, Section("baidu", SearchUrl({"baidu", ""})) + Section("bing", SearchUrl({"bing", ""})));
  WriteUtf16File(b, Section("sougou", SearchUrl({"sougou", ""})));
  const auto missing = TempDir() / "defs-missing.ini";

  ASSERT_EQ(Init(a), 0);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"baidu", u"bing"}));
  EXPECT_EQ(CheckFox("baidu"), 0);

  // After UnInit, file B: its engines only.
  intf_.UnInit();
  uint32_t le = 99;
  ASSERT_EQ(Init(b, &le), 0);
  EXPECT_EQ(le, 0u);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"sougou"}));
  EXPECT_EQ(CheckFox("sougou"), 0);
  EXPECT_EQ(CheckFox("baidu"), 1000 + ZQE_ERROR_INVALID_PARAMETER);  // no engine for it any more

  // Without UnInit, file A again.
  ASSERT_EQ(Init(a), 0);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"baidu", u"bing"}));
  EXPECT_EQ(CheckFox("bing"), 0);
  EXPECT_EQ(CheckFox("sougou"), 1000 + ZQE_ERROR_INVALID_PARAMETER);

  // A missing file: as at a first InitZQE, 1206 with last error 2, and no
  // check until an InitZQE succeeds.
  EXPECT_EQ(Init(missing, &le), ZQE_ERROR_BAD_CONFIGURATION);
  EXPECT_EQ(le, 2u);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(CheckFox("baidu"), 1000 + ZQE_ERROR_NOT_READY);

  // The same file keeps what it loaded, even once the file is gone.
  const auto copy = TempDir() / "defs-a-copy.ini";
  std::filesystem::copy_file(a, copy, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(Init(copy), 0);
  std::filesystem::remove(copy);
  EXPECT_EQ(Init(copy, &le), 0);
  EXPECT_EQ(le, 0u);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"baidu", u"bing"}));
  EXPECT_EQ(CheckFox("baidu"), 0);
  intf_.UnInit();
  EXPECT_EQ(Init(copy), 0);
  EXPECT_EQ(CheckFox("bing"), 0);
  intf_.UnInit();
}

TEST_F(HostDefinitions, ASurlWithoutExactlyOnePercentSGetsNoEngineAndALiteralEscapePassesThrough) {
  const auto file = TempDir() / "defs-surl.ini";
  WriteUtf16File(file, Section("bing", SimUrl("/bing/s?q=test")) +
                           Section("360so", SimUrl("/360so/s?q=%s&again=%s")) +
                           Section("sougou", SimUrl("/sougou/s?tn=%E7%99%BE&query=%s")));
  const LogTail log;
  ASSERT_EQ(Init(file), 0);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"sougou"}));
  const std::vector<std::string> lines = log.Lines();
  for (const std::string& expected :
       {"[LoadSEDefArr] SE define bing: bad surl \"" + SimUrl("/bing/s?q=test") +
            "\" (no %s takes the sentence), the definition gets no engine",
        "[LoadSEDefArr] SE define 360so: bad surl \"" + SimUrl("/360so/s?q=%s&again=%s") +
            "\" (more than one %s), the definition gets no engine"}) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(expected) != std::string::npos; }))
        << expected << "\n" << ::testing::PrintToString(lines);
  }
  EXPECT_EQ(CheckFox("bing"), 1000 + ZQE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CheckFox("360so"), 1000 + ZQE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CheckFox("sougou"), 0);
  intf_.UnInit();
}

}  // namespace
}  // namespace zqe::hosttest
