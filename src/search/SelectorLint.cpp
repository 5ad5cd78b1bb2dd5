/*
 * Lints a selector in one pass, reading it the way html::ParseSelector does, with a cursor that
 * tracks line and column. It splits group members at commas and compound selectors at white space
 * or a combinator; inside a compound it reads the id, class, attribute, comment and tag parts.
 * Empty compounds and names holding an odd unit are gathered into a TSelectorLint. The two message
 * functions then turn the first empty compound, and every odd name, into text with a "[line,col]"
 * place.
 */
#include "search/SelectorLint.h"

#include "html/SelectorChars.h"
#include "platform/Text.h"

namespace zqe {

namespace {

using html::IsAttrNameChar;
using html::IsIdClassStop;
using html::IsOperatorChar;
using html::IsSelectorSpace;
using html::IsTagStop;

// Inside a name, each of these units would otherwise be read as a combinator or a pseudo-class.
bool IsOddNameUnit(char16_t c) { return c == u'>' || c == u'+' || c == u'~' || c == u':'; }

using TPlace = TSelectorLint::TPlace;
using TEmptyKind = TSelectorLint::TEmptyKind;

class TLinter {
 public:
  explicit TLinter(std::u16string_view text) : s(text) {}

  // itemsInChain counts compounds since the last comma, and combinator holds the one in front of
  // the current compound (0 for a descendant step). For "a >", "a" is read, ">" is consumed, and
  // the next compound is empty with combinator '>', so the result is AfterCombinator. For "a,",
  // the comma resets the chain and the empty compound at the end has itemsInChain 0, so the result
  // is Member.
  TSelectorLint Run() {
    size_t itemsInChain = 0;
    char16_t combinator = 0;
    for (;;) {
      SkipSpaces();
      const TPlace at = Here();
      bool part = false;
      // A false return marks text the parser would reject; the lint keeps what it saw before that
      // spot.
      if (!ReadCompound(part)) break;
      SkipSpaces();
      if (!part) {
        TEmptyKind kind = TEmptyKind::Other;
        // Member applies only when the empty compound is the first of its chain and the chain ends
        // right after it.
        if (itemsInChain == 0 && (p >= s.size() || s[p] == u','))
          kind = TEmptyKind::Member;
        else if (combinator != 0)
          kind = TEmptyKind::AfterCombinator;
        out.Empty.push_back({kind, combinator, at});
      }
      ++itemsInChain;
      if (p >= s.size()) break;
      const char16_t c = s[p];
      if (c == u',') {
        Consume();
        itemsInChain = 0;
        combinator = 0;
        continue;
      }
      // Any other unit starts the next compound of a descendant step, so it is left unconsumed for
      // ReadCompound.
      combinator = (c == u'+' || c == u'>' || c == u'~') ? c : 0;
      if (combinator != 0) Consume();
    }
    return std::move(out);
  }

 private:
  TPlace Here() const { return TPlace{line, col}; }

  // Precondition: p < s.size(). A newline moves the place to column 1 of the next line.
  void Consume() {
    if (s[p] == u'\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
    ++p;
  }
  void SkipSpaces() {
    while (p < s.size() && IsSelectorSpace(s[p])) Consume();
  }
  template <class Stop>
  std::u16string_view ReadWhile(Stop stop) {
    const size_t start = p;
    while (p < s.size() && !stop(s[p])) Consume();
    return s.substr(start, p - start);
  }

  // The name is recorded once, however many odd units it holds.
  void Name(std::u16string_view name, TPlace at) {
    for (char16_t c : name) {
      if (IsOddNameUnit(c)) {
        out.OddNames.push_back({name, at});
        return;
      }
    }
  }

  // False where the parser raises.
  bool ReadCompound(bool& part) {
    while (p < s.size() && !IsSelectorSpace(s[p]) && s[p] != u',') {
      const char16_t c = s[p];
      if (c == u'#' || c == u'.') {
        Consume();
        // The place is taken after "#" or ".", so it points at the name's first unit.
        const TPlace at = Here();
        Name(ReadWhile(IsIdClassStop), at);
        part = true;
      } else if (c == u'[') {
        if (!ReadAttributeCondition()) return false;
        part = true;
      } else if (c == u'/') {
        Consume();
        if (p < s.size() && s[p] == u'*') {
          for (int k = 0; k < 2 && p < s.size(); ++k) Consume();
          while (p < s.size() && !(s[p] == u'/' && s[p - 1] == u'*')) Consume();
          if (p < s.size()) Consume();
        }
      } else if (c == u'"' || c == u'\'' || c == u']') {
        // A quote or "]" outside an attribute condition is where the parser raises.
        return false;
      } else {
        const TPlace at = Here();
        Name(ReadWhile(IsTagStop), at);
        part = true;
      }
    }
    return true;
  }

  // Reads "[name]" or "[name op value]". The operator is one operator unit, optionally followed by
  // "=". The value is either quoted or a bare run up to white space or "]". An unclosed quote runs
  // to the end and then fails the final "]" test.
  bool ReadAttributeCondition() {
    Consume();  // "["
    SkipSpaces();
    ReadWhile([](char16_t c) { return !IsAttrNameChar(c); });
    SkipSpaces();
    if (p < s.size() && s[p] == u']') {
      Consume();
      return true;
    }
    if (p >= s.size() || !IsOperatorChar(s[p])) return false;
    Consume();
    if (p < s.size() && s[p] == u'=') Consume();
    SkipSpaces();
    if (p < s.size() && (s[p] == u'"' || s[p] == u'\'')) {
      const char16_t q = s[p];
      Consume();
      while (p < s.size() && s[p] != q) Consume();
      if (p < s.size()) Consume();
    } else if (p < s.size()) {
      Consume();
      while (p < s.size() && !IsSelectorSpace(s[p]) && s[p] != u']') Consume();
    }
    SkipSpaces();
    if (p >= s.size() || s[p] != u']') return false;
    Consume();
    return true;
  }

  std::u16string_view s;
  size_t p = 0;
  int line = 1;
  int col = 1;
  TSelectorLint out;
};

std::u16string PlaceText(TPlace at) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about the
  // same joined with operator+.
  std::u16string s(u"[");
  s.append(IntToU16(at.Line)).append(u",").append(IntToU16(at.Col)).append(u"]");
  return s;
}

}  // namespace

TSelectorLint LintSelector(std::u16string_view Selector) { return TLinter(Selector).Run(); }

// Only the first empty compound is reported, with its kind choosing the wording.
std::u16string EmptySelectorMessage(const TSelectorLint& Lint) {
  if (Lint.Empty.empty()) return {};
  const TSelectorLint::TEmpty& e = Lint.Empty.front();
  switch (e.Kind) {
    case TEmptyKind::Member:
      return u"empty member of the selector group " + PlaceText(e.At);
    case TEmptyKind::AfterCombinator:
      return u"no selector after \"" + std::u16string(1, e.Combinator) + u"\" " + PlaceText(e.At);
    case TEmptyKind::Other:
      break;
  }
  return u"empty selector " + PlaceText(e.At);
}

std::vector<std::u16string> OddNameMessages(const TSelectorLint& Lint) {
  std::vector<std::u16string> lines;
  for (const TSelectorLint::TName& n : Lint.OddNames) {
    // odd is the first odd unit of the name. ":" picks the pseudo-class reason; ">", "+" and "~"
    // pick the white-space reason.
    char16_t odd = 0;
    for (char16_t c : n.Text) {
      if (IsOddNameUnit(c)) {
        odd = c;
        break;
      }
    }
    const std::u16string why = odd == u':' ? u"there are no pseudo-classes"
                                           : u"a combinator needs white space in front of it";
    lines.push_back(u"the name \"" + std::u16string(n.Text) + u"\" at " + PlaceText(n.At) + u" holds \"" +
                    std::u16string(1, odd) + u"\", which makes it one name (" + why + u")");
  }
  return lines;
}

}  // namespace zqe
