// What a several-engines check tells a host when no engine won, through
// the real library against serp-sim: every engine blocked, unrecognised or
// failed is not "not found"; and a server that drips its page is given up
// at the definition's http-timeout, as a failed fetch (-3).
#include "HostCheckSupport.h"

namespace zqe::hosttest {
namespace {

std::string Section(const std::string& name, const std::string& params, const std::string& more = "") {
  return "[" + name + "]\r\nTitle=" + name + "\r\nurl=" + HomeUrl(name) + "\r\nsurl=" +
         SearchUrl({name, params}) + "\r\nhttp-timeout=15000\r\nsuspend-after-verify=0\r\n" + more + "\r\n";
}

TZQEInterface gIntf{};

class HostOutcome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::SerpSim::Get().port() == 0) GTEST_SKIP() << test::SerpSim::Get().problem();
    ASSERT_NE(InitEntry(), nullptr);
    if (gIntf.Size != 0) return;
    // Later keys do not replace earlier ones: google's time-out is its own.
    const auto path = TempDir() / "outcome-engines.ini";
    WriteUtf16File(path, Section("baidu", "mode=block&") + Section("bing", "mode=unknown&") +
                             Section("360so", "mode=nobody&") + Section("sougou", "") +
                             "[google]\r\nTitle=google\r\nurl=" + HomeUrl("google") + "\r\nsurl=" +
                             SearchUrl({"google", "mode=drip&drip=300&"}) + "\r\nhttp-timeout=1200\r\n\r\n");
    gIntf.Size = sizeof gIntf;
    gIntf.Magic = ZQE_INTERFACE_MAGIC;
    ASSERT_EQ(InitEntry()(path.u16string().c_str(), &gIntf), 0);
  }
  static bool Check(const std::vector<std::u16string>& engines, const char16_t* text, Record& r) {
    std::vector<TZQSEDef> defs;
    for (const auto& e : engines) defs.push_back(Selected(e));
    TZQECheckParams params{};
    params.SEDefs = defs.data();
    params.SECount = static_cast<int32_t>(defs.size());
    return gIntf.Check(text, nullptr, &params, 5, &r.r) != 0;
  }
};

TEST_F(HostOutcome, WhenNoEngineCouldLookTheRecordSaysWhyNotNotFound) {
  const struct {
    std::vector<std::u16string> engines;
    const char16_t* text;
    uint8_t byte;
    std::optional<std::u16string> name;
  } cases[] = {
      {{u"360so", u"bing", u"baidu"}, kFox, 251, u"baidu"},  // blocked says most
      {{u"360so", u"bing"}, kFox, 250, u"bing"},
      // google's page drips past its 1200 ms time-out: a failed fetch too.
      {{u"google", u"360so"}, kFox, 253, u"google"},
      {{u"baidu", u"sougou"}, kMiss, 255, std::nullopt},  // sougou looked
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& e : c.engines) what += U16ToUtf8(e) + " ";
    Record r;
    const Record before;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Check(c.engines, c.text, r)) << what;
    EXPECT_LT(MillisSince(t0), 2800) << what;  // every engine ended within the budget
    EXPECT_EQ(FirstDifference(Expected(before.r, r.r, 5, c.byte, c.name, std::nullopt), r.r), "") << what;
  }
}

TEST_F(HostOutcome, ADrippingPageEndsAtTheTimeOutAsAFailedFetch) {
  const auto t0 = std::chrono::steady_clock::now();
  const Record r = CheckWithOne(gIntf, "google", kFox);
  const int64_t took = MillisSince(t0);
  EXPECT_EQ(r.r.ErrorCode, 253);
  EXPECT_GE(took, 1100);
  EXPECT_LT(took, 3000);  // the page would drip for minutes
  // The fetch lock is free again: the next engine's check runs at once.
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(CheckWithOne(gIntf, "sougou", kFox).r.ErrorCode, 0);
  EXPECT_LT(MillisSince(t1), 1500);
}

}  // namespace
}  // namespace zqe::hosttest
