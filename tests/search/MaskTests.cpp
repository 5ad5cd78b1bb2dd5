/*
 * Tests TMask, a wildcard matcher over UTF-16 text where "*" takes any run of units, "?" takes
 * exactly one unit, "[...]" is a set with ranges and "!" negation, and ASCII letters match in
 * either case. A table of cases covers single rules. Malformed masks must throw EMaskError at
 * construction, naming the 1-based position where compiling stopped. Two exhaustive tests check
 * Matches and MatchDatePart against NaiveMatch over every short mask and text that Sequences
 * builds. A last test requires an answer for 30 asterisks against a 10000-unit text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text.h"
#include "search/Mask.h"

namespace zqe {
namespace {

TEST(Mask, TableOfCases) {
  const struct {
    const char16_t* Mask;
    const char16_t* Text;
    bool Expected;
  } cases[] = {
      {u"*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]?", u"site/page 2020-01-05›", true},
      {u"*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]?", u"site/page 2020-01-05", false},
      {u"*sample*", u"docs/SAMPLE/page", true},
      {u"*sample*", u"docs/sampl/page", false},
      {u"", u"", true},
      {u"", u"a", false},
      {u"*", u"", true},
      {u"*", u"anything at all", true},
      {u"?", u"", false},
      {u"?", u"\u4E2D", true},
      {u"??", u"\U0001F600", true},  // two units
      {u"a*b*c", u"aXXbYYc", true},
      {u"a*b*c", u"aXXbYYcZ", false},
      {u"a*b*c", u"abcbc", true},
      {u"*.baidu.com/*", u"www.BAIDU.com/link", true},
      {u"[a-c]x", u"Bx", true},
      {u"[A-C]x", u"bx", true},
      {u"[!a-c]x", u"Bx", false},
      {u"[!a-c]x", u"dx", true},
      {u"[a-]", u"-", true},
      {u"[a-]", u"b", false},
      {u"[9-0]", u"5", false},
      {u"中文*", u"中文网页", true},
      {u"中文*", u"中", false},
      // Case is folded for ASCII letters only.
      {u"é", u"É", false},
      {u"\uFF41", u"\uFF21", false},
      {u"]", u"]", true},
      {u"a]b", u"A]B", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TMask(c.Mask).Matches(c.Text), c.Expected)
        << "mask '" << U16ToUtf8(c.Mask) << "' text '" << U16ToUtf8(c.Text) << "'";
  }
}

// A set left open reports one past the end: '[abc' has 4 units and reports (5). A bad "]" or "-"
// reports its own position: in "[a-c-e]" the second "-" stands at 5. The 31st asterisk is
// rejected: in stars31 it stands at 32, after "a" and 30 others.
TEST(Mask, MalformedMasksAreRejectedWhereCompilingStopped) {
  const std::u16string stars30(30, u'*');
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on literal + temporary.
  const std::u16string stars31 = std::u16string(u"a").append(31, u'*');
  // The "*" inside "[*]" is a set member and is not counted: 1 + 29 outside asterisks, then "x" at
  // 34, put the 31st counted asterisk at 35.
  const std::u16string spread31 = std::u16string(u"*[*]").append(29, u'*').append(u"x*");
  const struct {
    std::u16string Mask;
    std::string Message;
  } errors[] = {
      {u"[abc", "'[abc' is an invalid mask at (5)"},
      {u"ab[", "'ab[' is an invalid mask at (4)"},
      {u"[!", "'[!' is an invalid mask at (3)"},
      {u"[a-", "'[a-' is an invalid mask at (4)"},
      {u"x[]", "'x[]' is an invalid mask at (3)"},
      {u"[!]", "'[!]' is an invalid mask at (3)"},
      {u"[]-]", "'[]-]' is an invalid mask at (2)"},
      {u"[-9]", "'[-9]' is an invalid mask at (2)"},
      {u"[!-9]", "'[!-9]' is an invalid mask at (3)"},
      {u"[a-c-e]", "'[a-c-e]' is an invalid mask at (5)"},
      {stars31, "'a" + std::string(31, '*') + "' is an invalid mask at (32)"},
      {spread31, U16ToUtf8(spread31) + "' is an invalid mask at (35)"},
  };
  for (const auto& e : errors) {
    // Construction alone must throw, so reaching ADD_FAILURE means the mask compiled.
    try {
      TMask mask(e.Mask);
      ADD_FAILURE() << "no error for '" << U16ToUtf8(e.Mask) << "'";
    } catch (const EMaskError& error) {
      // The spread31 row's message begins with the mask text, which lacks the opening quote, so
      // the quote is prepended here. Rows already starting with "'" are used as they are.
      const std::string expected = e.Message.front() == '\'' ? e.Message : "'" + e.Message;
      EXPECT_EQ(error.what(), expected);
      // The same text must come back both as UTF-8 what() and as UTF-16 Message().
      EXPECT_EQ(U16ToUtf8(error.Message()), expected);
    }
  }
  // 30 asterisks is accepted, one below the 31 rejected above.
  EXPECT_NO_THROW(TMask{stars30});
  EXPECT_NO_THROW(TMask{u"[*]" + stars30});  // an asterisk in a set is a member
}

// A naive matcher that reads the mask text directly and tries every split;
// exponential, so it only sees tiny inputs.
bool NaiveMatch(std::u16string_view mask, std::u16string_view text) {
  // An empty mask matches only an empty text.
  if (mask.empty()) return text.empty();
  const char16_t m = mask.front();
  // Each k is the length the asterisk swallows, from 0 to the whole rest, so "*" against "abc"
  // tries 4 splits.
  if (m == u'*') {
    for (size_t k = 0; k <= text.size(); ++k)
      if (NaiveMatch(mask.substr(1), text.substr(k))) return true;
    return false;
  }
  // Every element other than "*" consumes one unit, so an empty text fails here.
  if (text.empty()) return false;
  const char16_t t = text.front();
  // Only 'A'..'Z' are lowered, by adding 32 ('A' 65 becomes 'a' 97), so "é" and fullwidth letters
  // keep their case.
  auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; };
  if (m == u'?') return NaiveMatch(mask.substr(1), text.substr(1));
  if (m == u'[') {
    size_t j = 1;
    // j skips "[" and a following "!", and close is the first "]" after them, so "]" never becomes
    // a member here.
    const bool negated = mask[j] == u'!';
    if (negated) ++j;
    const size_t close = mask.find(u']', j);
    bool in = false;
    for (; j < close; ++j) {
      char16_t lo = mask[j], hi = mask[j];
      // A range needs both its "-" and its upper bound before close. In "[a-]" close is 3, and j=1
      // gives 1+2<3 false, so "-" stays a plain member.
      if (j + 2 < close && mask[j + 1] == u'-') {
        hi = mask[j + 2];
        j += 2;
      }
      // The text unit is tried as itself and as its lower and upper forms. The folded forms count
      // only when the unit is an ASCII letter, so "[A-C]" accepts "b" through 'B'.
      for (char16_t c : {t, fold(t), char16_t(fold(t) - 32)}) {
        const bool letter = fold(t) >= u'a' && fold(t) <= u'z';
        if ((c == t || letter) && c >= lo && c <= hi) in = true;
      }
    }
    // A negated set still consumes one unit before the rest of the mask after "]" is matched.
    return in != negated && NaiveMatch(mask.substr(close + 1), text.substr(1));
  }
  return fold(m) == fold(t) && NaiveMatch(mask.substr(1), text.substr(1));
}

// Builds every concatenation of up to maxPieces pieces, starting from the empty string and
// extending only the previous round's strings, the range [begin, end). Four pieces up to 5 give
// 1+4+16+64+256+1024 = 1365 strings.
std::vector<std::u16string> Sequences(const std::vector<std::u16string>& pieces, size_t maxPieces) {
  std::vector<std::u16string> out{u""};
  for (size_t begin = 0, len = 0; len < maxPieces; ++len) {
    // end is fixed before the inner loop, so strings pushed this round wait for the next one.
    const size_t end = out.size();
    for (size_t w = begin; w < end; ++w)
      for (const auto& p : pieces) out.push_back(out[w] + p);
    begin = end;
  }
  return out;
}

// Every mask of up to 4 elements over a small set of elements, against
// every text of up to 5 units over {a, A, b, c}.
TEST(Mask, AgreesWithNaiveMatcherOnAllSmallInputs) {
  // 7 elements up to 4 long give 1+7+49+343+2401 = 2801 masks, each compiled once and run against
  // 1365 texts.
  const auto masks = Sequences({u"a", u"B", u"*", u"?", u"[ab]", u"[!a]", u"[b-c]"}, 4);
  const auto texts = Sequences({u"a", u"A", u"b", u"c"}, 5);
  int matched = 0;
  for (const auto& m : masks) {
    const TMask mask(m);
    for (const auto& t : texts) {
      const bool expected = NaiveMatch(m, t);
      ASSERT_EQ(mask.Matches(t), expected) << "mask '" << U16ToUtf8(m) << "' text '" << U16ToUtf8(t) << "'";
      matched += expected;
    }
  }
  // Without this check, an agreement in which nothing ever matched would also pass.
  EXPECT_GT(matched, 0);
}

// The date part runs from the text matched by the mask's first set to that of its last set. When
// several splits fit, the one ending last wins, then the shortest ending there. In
// "*[0-9]-*[0-9]?" on "baike - 2019-5-13", the trailing "?" takes "3", leaving "2019-5-1".
TEST(Mask, TheDatePartIsWhereItsSetsMatched) {
  const struct {
    const char16_t* mask;
    const char16_t* text;
    const char16_t* date;  // null: no date part matched
  } cases[] = {
      {u"* [0-9][0-9][0-9][0-9]/[0-9][0-9]/[0-9][0-9]", u"site.example.com/next 2021/03/04", u"2021/03/04"},
      {u"*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]?", u"site/page 2020-01-05\u203A", u"2020-01-05"},
      {u"*[0-9][0-9][0-9][0-9]-*[0-9]-*[0-9]?", u"baike - 2019-5-13", u"2019-5-1"},
      {u"*[0-9]*", u"a1b2c3", u"3"},                  // the match that ends last
      {u"*[0-9][0-9]*[0-9]", u"x12 345", u"345"},     // then the shortest ending there
      {u"*-?\?-*", u"a-bc-d", u"bc"},                 // no set: from the first "?" to the last
      {u"*[A-C]?", u"xbz", u"b"},                     // letters without regard to case
      {u"*[0-9]", u"abc", nullptr},                   // no match
      {u"*2021*", u"in 2021", nullptr},               // no date part
  };
  for (const auto& c : cases) {
    // Both start at 99, so a call that reports a split is seen to set both.
    size_t begin = 99, end = 99;
    const bool split = TMask(c.mask).MatchDatePart(c.text, begin, end);
    ASSERT_EQ(split, c.date != nullptr) << U16ToUtf8(c.mask) << " " << U16ToUtf8(c.text);
    if (split) {
      EXPECT_EQ(U16ToUtf8(std::u16string_view(c.text).substr(begin, end - begin)), U16ToUtf8(c.date));
    }
  }
}

// Every mask of up to 4 elements against every text of up to 5 units: the
// date part found is the one a naive search over all splits picks.
TEST(Mask, TheDatePartAgreesWithANaiveSearchOnAllSmallInputs) {
  // Each mask is held as indexes into elements, so the test knows which element each part came
  // from. Five elements up to 4 long give 781 masks.
  const std::vector<std::u16string> elements = {u"a", u"*", u"?", u"[ab]", u"[!a]"};
  std::vector<std::vector<size_t>> masks{{}};
  for (size_t begin = 0, len = 0; len < 4; ++len) {
    const size_t end = masks.size();
    for (size_t w = begin; w < end; ++w)
      for (size_t e = 0; e < elements.size(); ++e) {
        masks.push_back(masks[w]);
        masks.back().push_back(e);
      }
    begin = end;
  }
  const auto texts = Sequences({u"a", u"b", u"c"}, 5);
  int split = 0;
  for (const auto& m : masks) {
    std::u16string text;
    size_t first = SIZE_MAX, last = SIZE_MAX;
    // Sets mark the date part. Only a mask with no set falls back to its "?" elements. A mask with
    // neither leaves first at SIZE_MAX, and then no split is wanted.
    for (const std::u16string& kind : {std::u16string(u"["), std::u16string(u"?")}) {
      for (size_t k = 0; k < m.size(); ++k)
        if (elements[m[k]].starts_with(kind)) {
          if (first == SIZE_MAX) first = k;
          last = k;
        }
      if (first != SIZE_MAX) break;
    }
    auto join = [&](size_t from, size_t to) {
      std::u16string r;
      for (size_t k = from; k < to; ++k) r += elements[m[k]];
      return r;
    };
    const std::u16string whole = join(0, m.size());
    const TMask mask(whole);
    for (const auto& t : texts) {
      bool want = false;
      size_t wantBegin = 0, wantEnd = 0;
      if (first != SIZE_MAX) {
        // The mask is cut before the first and after the last date element. With e and b both
        // rising, the condition keeps the largest end, then the largest begin at that end, which
        // is the shortest part ending last.
        const std::u16string pre = join(0, first), date = join(first, last + 1), post = join(last + 1, m.size());
        for (size_t e = 0; e <= t.size(); ++e)
          for (size_t b = 0; b <= e; ++b)
            if (NaiveMatch(pre, t.substr(0, b)) && NaiveMatch(date, t.substr(b, e - b)) &&
                NaiveMatch(post, t.substr(e)) && (!want || e > wantEnd || (e == wantEnd && b > wantBegin))) {
              want = true;
              wantBegin = b;
              wantEnd = e;
            }
      }
      size_t b = 0, e = 0;
      const bool got = mask.MatchDatePart(t, b, e);
      ASSERT_EQ(got, want) << "mask '" << U16ToUtf8(whole) << "' text '" << U16ToUtf8(t) << "'";
      if (got) {
        ASSERT_EQ(b, wantBegin) << "mask '" << U16ToUtf8(whole) << "' text '" << U16ToUtf8(t) << "'";
        ASSERT_EQ(e, wantEnd) << "mask '" << U16ToUtf8(whole) << "' text '" << U16ToUtf8(t) << "'";
        ++split;
      }
    }
  }
  // Requires more than 1000 real splits, so the agreement is not mostly about texts with no split.
  EXPECT_GT(split, 1000);
}

// With every split tried, 30 asterisks against a long text that fails at
// its very end would take astronomically long; the answer must still come.
TEST(Mask, ThirtyAsterisksAgainstALongNonMatchingTextAnswers) {
  std::u16string mask;
  // The mask is "*a" 30 times, then "b". A text of 10000 'a' fails only at its end, and adding "b"
  // must match.
  for (int i = 0; i < 30; ++i) mask += u"*a";
  mask += u"b";
  const std::u16string text(10000, u'a');
  EXPECT_FALSE(TMask(mask).Matches(text));
  EXPECT_TRUE(TMask(mask).Matches(text + u"b"));
  // Thirty leading asterisks and a "b" must also fail promptly against the all-'a' text.
  EXPECT_FALSE(TMask(std::u16string(30, u'*') + u"b").Matches(text));
}

}  // namespace
}  // namespace zqe
