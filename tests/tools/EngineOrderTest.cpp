// Which engines a sentence asks first.
#include <gtest/gtest.h>

#include "host/EngineOrder.h"
#include "platform/Text.h"

namespace zqe::cli {
namespace {

TEST(EngineOrderTest, ScriptOfASentence) {
  const struct {
    const char* text;
    Script script;
  } cases[] = {
      {"活字印刷并不是一夜之间改变世界的发明。", Script::kChinese},
      {"Sourdough bread depends on a living culture of wild yeast.", Script::kLatin},
      {"我们用 Python 写了一个小工具。", Script::kChinese},  // a few Latin words in Chinese text
      {"The word 画蛇添足 means to ruin something by adding what it does not need.", Script::kLatin},
      {"Über die Brücke gehen wir nach Hause, sagte Jürgen.", Script::kLatin},
      {"12345 67890 -- 2020/01/05", Script::kOther},
      {"", Script::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptOf(Utf8ToU16(c.text)), c.script) << c.text;
}

TEST(EngineOrderTest, SuitingEnginesFirstRotatingTheRestInSelectedOrder) {
  const std::vector<std::string> five = {"google", "baidu", "bing", "sougou", "360so"};
  const struct {
    Script script;
    size_t rotation;
    std::vector<size_t> order;
    std::vector<int> tier;
  } cases[] = {
      // Chinese: baidu, sougou, 360so in turn, then google and bing as selected.
      {Script::kChinese, 0, {1, 3, 4, 0, 2}, {0, 0, 0, 1, 1}},
      {Script::kChinese, 1, {3, 4, 1, 0, 2}, {0, 0, 0, 1, 1}},
      {Script::kChinese, 2, {4, 1, 3, 0, 2}, {0, 0, 0, 1, 1}},
      {Script::kChinese, 3, {1, 3, 4, 0, 2}, {0, 0, 0, 1, 1}},
      // Latin: google and bing in turn, then the Chinese engines as selected.
      {Script::kLatin, 0, {0, 2, 1, 3, 4}, {0, 0, 1, 1, 1}},
      {Script::kLatin, 1, {2, 0, 1, 3, 4}, {0, 0, 1, 1, 1}},
      // Neither: the selected order, one tier.
      {Script::kOther, 5, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const EnginePlan p = PlanEngines(c.script, c.rotation, five);
    EXPECT_EQ(p.order, c.order) << static_cast<int>(c.script) << " " << c.rotation;
    EXPECT_EQ(p.tier, c.tier) << static_cast<int>(c.script) << " " << c.rotation;
  }
  // No engine suits the script: one tier in the selected order.
  const EnginePlan latinOnly = PlanEngines(Script::kChinese, 1, {"google", "bing"});
  EXPECT_EQ(latinOnly.order, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(latinOnly.tier, (std::vector<int>{0, 0}));
  EXPECT_EQ(EngineScript("BAIDU"), Script::kChinese);
  EXPECT_EQ(EngineScript("Google"), Script::kLatin);
  EXPECT_EQ(EngineScript("altavista"), Script::kOther);
}

}  // namespace
}  // namespace zqe::cli
