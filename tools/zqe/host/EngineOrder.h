// Which engine a sentence asks first. Each engine's index suits some
// scripts better than others: Chinese text is best covered by the Chinese
// engines, Latin text by Bing and Google. A sentence asks the engines that
// suit its script first, rotating among them from one sentence to the next
// so that their load is even; the others follow in the order the user
// selected them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zqe::cli {

enum class Script { kOther, kChinese, kLatin };

// The script most of the sentence's letters are in: Han characters weigh
// as much as two Latin letters (a Chinese word is one or two characters).
Script ScriptOf(std::u16string_view text);

// Whose index suits which script, by the engine's name (which picks its
// class); kOther for an engine that suits none in particular.
Script EngineScript(std::string_view engineName);

// A sentence's engines, as indexes into the selected list, in the order to
// ask them, and the tier of each: the engines of tier 0 (those suiting the
// sentence's script) are equals and may stand in for each other; tier 1
// engines are asked only after every tier 0 engine.
struct EnginePlan {
  std::vector<size_t> order;
  std::vector<int> tier;  // by position in `order`
};

// `rotation` counts the earlier sentences of the same script: the k-th
// starts at the k-th suiting engine.
EnginePlan PlanEngines(Script script, size_t rotation, const std::vector<std::string>& engines);

}  // namespace zqe::cli
