// What the selector grammar accepts but a definition file almost never
// means. The grammar (html::ParseSelector) stays as it is; the definition
// keys are held to more than it:
//   - an empty compound selector ("li.b_algo," or "," alone, a comment
//     standing where a selector belongs, a combinator with nothing after
//     it) matches every element, the document itself included, so a rule
//     holding one "finds" the sentence at a link that does not hold it;
//   - a name holding ">", "+", "~" or ":" ("li.b_algo>h2>a") is legal but
//     is one name that nothing carries: a combinator needs white space in
//     front of it, and there are no pseudo-classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zqe {

struct TSelectorLint {
  // Where the parser's line and column counters stood.
  struct TPlace {
    int Line = 1;
    int Col = 1;
  };
  enum class TEmptyKind {
    Member,           // a whole member of the group: matches everything
    AfterCombinator,  // nothing after ">", "+" or "~"
    Other,            // e.g. a lone comment between descendant steps
  };
  struct TEmpty {
    TEmptyKind Kind;
    char16_t Combinator;  // for AfterCombinator
    TPlace At;
  };
  struct TName {
    std::u16string_view Text;  // as written, a view into the selector
    TPlace At;                 // of its first unit
  };
  std::vector<TEmpty> Empty;     // in text order
  std::vector<TName> OddNames;   // tag, id and class names holding > + ~ :
};

// Walks a selector the way html::ParseSelector reads it. For text the
// parser rejects, the result is whatever was seen before the bad spot
// (call it on text that parsed). Linear in the text.
TSelectorLint LintSelector(std::u16string_view Selector);

// The message of the first empty compound, e.g.
// "empty member of the selector group [1,11]"; empty when there is none.
std::u16string EmptySelectorMessage(const TSelectorLint& Lint);

// One line per odd name, e.g. the name "b_algo>h2>a" at [1,4] holds ">"
// (a combinator needs white space in front of it).
std::vector<std::u16string> OddNameMessages(const TSelectorLint& Lint);

}  // namespace zqe
