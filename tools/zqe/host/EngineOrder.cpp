#include "host/EngineOrder.h"

#include "platform/Text.h"

namespace zqe::cli {

namespace {

bool IsHan(char16_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool IsLatinLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

}  // namespace

Script ScriptOf(std::u16string_view text) {
  size_t han = 0, latin = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Han beyond the basic plane (extensions B to G) comes as a pair whose
    // high half lies in D840-D87F (planes 2 and 3).
    if (IsHan(c) || (c >= 0xD840 && c <= 0xD87F)) ++han;
    else if (IsLatinLetter(c)) ++latin;
  }
  if (han == 0 && latin == 0) return Script::kOther;
  return han * 2 >= latin ? Script::kChinese : Script::kLatin;
}

Script EngineScript(std::string_view engineName) {
  const std::u16string n = AsciiLowerCase(Utf8ToU16(engineName));
  if (n == u"baidu" || n == u"sougou" || n == u"sogou" || n == u"360so") return Script::kChinese;
  if (n == u"bing" || n == u"google") return Script::kLatin;
  return Script::kOther;
}

EnginePlan PlanEngines(Script script, size_t rotation, const std::vector<std::string>& engines) {
  std::vector<size_t> suiting, rest;
  for (size_t i = 0; i < engines.size(); ++i)
    (script != Script::kOther && EngineScript(engines[i]) == script ? suiting : rest).push_back(i);
  EnginePlan plan;
  for (size_t k = 0; k < suiting.size(); ++k) {
    plan.order.push_back(suiting[(rotation + k) % suiting.size()]);
    plan.tier.push_back(0);
  }
  // Without engines that suit it, a sentence asks in the selected order,
  // all of one tier.
  const int restTier = suiting.empty() ? 0 : 1;
  for (size_t i : rest) {
    plan.order.push_back(i);
    plan.tier.push_back(restTier);
  }
  return plan;
}

}  // namespace zqe::cli
