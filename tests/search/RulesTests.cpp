// Result rules from the definition file: selectors and a date mask that
// replace an extractor's compiled-in ones, the check of bad ones, and the
// snippet returned as a hit's remark.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "SearchTestData.h"
#include "TestSupport.h"
#include "html/HtmlParser.h"
#include "platform/Text.h"
#include "search/Mask.h"
#include "search/SEExtract.h"
#include "search/SEManager.h"
#include "search/SERules.h"
#include "search/SelectorLint.h"

namespace zqe {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using test::kFox;
using test::kJugs;

// A layout none of the compiled-in extractors knows. The first entry
// carries kJugs only outside its snippet.
constexpr char16_t kChangedLayout[] =
    u"<html><head><title>q</title></head><body><main class=\"serp-next\">"
    u"<article class=\"hit\"><a class=\"t\" href=\"http://one.example.com/a\">pack my box with five dozen "
    u"liquor jugs, sphinx of black quartz judge my vow</a><p class=\"s\">Nothing to see in this one</p>"
    u"<span class=\"u\">one.example.com/a 2022-07-08 ›</span></article>"
    u"<article class=\"hit\"><a class=\"t\" href=\" http://two.example.com/b \">Two</a>"
    u"<p class=\"s\">  The quick brown fox jumps over the lazy dog near the river bank  </p>"
    u"<span class=\"u\">two.example.com/b 2021-03-04·</span>"
    u"<span class=\"v\">two.example.com/b - 2021-3-14</span></article>"
    u"</main></body></html>";

// Builds the override rules for kChangedLayout: an entry group whose second member, div.never,
// matches nothing in that page, fixed link and snippet selectors, the citation selector the caller
// picks, and the remark rule on. DateMask is left at its default, so each engine's compiled-in
// mask, if it has one, still applies.
TSERules ChangedLayoutRules(std::u16string_view Cite) {
  TSERules r;
  r.EntrySelector = u"main.serp-next article.hit, div.never";
  r.LinkSelector = u"a.t";
  r.CiteSelector = Cite;
  r.SnippetSelector = u"p.s";
  r.RemarkSnippet = true;
  return r;
}

// Each engine reads the same page twice: once with only its compiled-in rules, where the expected
// error code is -6, and once with the overrides. With kFox the hit is the second article, because
// the first one's snippet does not hold the sentence.
TEST(Rules, OverridesFindHitsInAChangedLayoutThatCompiledInRulesDoNotKnow) {
  const struct {
    const char16_t* engine;
    const char16_t* cite;
    const char16_t* sentence;
    int code;
    const char16_t* shortUrl;
    const char16_t* date;
  } cases[] = {
      {u"bing", u"span.u", kFox, 0, u"two.example.com/b ·", u"2021-03-04"},
      {u"360so", u"span.u", kFox, 0, u"two.example.com/b ·", u"2021-03-04"},
      // Google has no compiled-in date mask, so without one a citation stays whole.
      {u"google", u"span.u", kFox, 0, u"two.example.com/b 2021-03-04·", u""},
      {u"sougou", u"span.v", kFox, 0, u"two.example.com/b -", u"2021-3-14"},
      // Baidu's display URL is taken whole; its date comes from the abstract.
      {u"baidu", u"span.u", kFox, 0, u"two.example.com/b 2021-03-04·", u""},
      // Text outside the snippet is not tested.
      {u"bing", u"span.u", kJugs, 1, u"", u""},
      {u"baidu", u"span.u", kJugs, 1, u"", u""},
  };
  // Each case builds fresh instances, so no state from a previous engine or sentence carries over.
  for (const auto& c : cases) {
    const std::string where = U16ToUtf8(c.engine) + " " + U16ToUtf8(c.sentence);
    // No SetRules call here, so this instance runs on the compiled-in extractor alone.
    TSEInstancePtr plain = NewSEInstance(c.engine, 1);
    plain->CheckPage(u"http://q/", kChangedLayout, c.sentence, u"", false);
    EXPECT_EQ(plain->ErrorCode(), -6) << where;

    TSEInstancePtr se = NewSEInstance(c.engine, 1);
    se->SetRules(ChangedLayoutRules(c.cite));
    se->CheckPage(u"http://q/", kChangedLayout, c.sentence, u"", false);
    EXPECT_EQ(se->ErrorCode(), c.code) << where;
    // A non-zero code means no hit, so the hit fields below are not checked.
    if (c.code != 0) continue;
    EXPECT_EQ(U16ToUtf8(se->CheckUrl()), "http://two.example.com/b") << where;
    // With bing's mask the date is cut out of "two.example.com/b 2021-03-04·" and the rest,
    // "two.example.com/b ·", stays as the short URL.
    EXPECT_EQ(U16ToUtf8(se->CheckShortURL()), U16ToUtf8(c.shortUrl)) << where;
    EXPECT_EQ(U16ToUtf8(se->CheckUrlDate()), U16ToUtf8(c.date)) << where;
    // The paragraph has two spaces at each end, and the remark is kFox without them.
    EXPECT_EQ(U16ToUtf8(se->CheckRemark()), U16ToUtf8(kFox)) << where;
  }
}

// The same bing citation is read with two replacement masks. The first matches "...2021-03-04·",
// so the date is split off. "*2099-*" does not match, so the citation stays whole and the date
// stays empty.
TEST(Rules, ADateMaskOverrideDecidesWhetherTheDateIsSplitOff) {
  const struct {
    const char16_t* mask;
    const char16_t* shortUrl;
    const char16_t* date;
  } cases[] = {
      {u"*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]?", u"two.example.com/b ·", u"2021-03-04"},
      {u"*2099-*", u"two.example.com/b 2021-03-04·", u""},
  };
  for (const auto& c : cases) {
    // Bing has a compiled-in mask, which the DateMask override replaces.
    TSEInstancePtr se = NewSEInstance(u"bing", 1);
    TSERules r = ChangedLayoutRules(u"span.u");
    r.DateMask = c.mask;
    se->SetRules(r);
    se->CheckPage(u"http://q/", kChangedLayout, kFox, u"", false);
    // ASSERT, because the short-URL and date checks mean nothing without a hit.
    ASSERT_EQ(se->ErrorCode(), 0) << U16ToUtf8(c.mask);
    EXPECT_EQ(U16ToUtf8(se->CheckShortURL()), U16ToUtf8(c.shortUrl)) << U16ToUtf8(c.mask);
    EXPECT_EQ(U16ToUtf8(se->CheckUrlDate()), U16ToUtf8(c.date)) << U16ToUtf8(c.mask);
  }
}

// Turning the remark rule off, with every selector kept, leaves the remark empty even on a hit.
TEST(Rules, RemarkStaysEmptyWithoutTheRemarkRule) {
  TSEInstancePtr se = NewSEInstance(u"bing", 1);
  TSERules r = ChangedLayoutRules(u"span.u");
  r.RemarkSnippet = false;
  se->SetRules(r);
  se->CheckPage(u"http://q/", kChangedLayout, kFox, u"", false);
  ASSERT_EQ(se->ErrorCode(), 0);
  EXPECT_EQ(se->CheckRemark(), u"");
}

// Only RemarkSnippet is set, so bing's compiled-in selectors find the li.b_algo entry, and the
// remark falls back to the entry's whole text.
TEST(Rules, RemarkWithoutASnippetSelectorIsTheWholeEntrysText) {
  const std::u16string page =
      u"<html><body><ol><li class=\"b_algo\"><h2><a href=\"http://z/\">Title here</a></h2>"
      u"<p>\t" + std::u16string(kFox) + u"\r\n</p></li></ol></body></html>";
  TSEInstancePtr se = NewSEInstance(u"bing", 1);
  TSERules r;
  r.RemarkSnippet = true;
  se->SetRules(r);
  se->CheckPage(u"http://q/", page, kFox, u"", false);
  ASSERT_EQ(se->ErrorCode(), 0);
  // The heading and paragraph text are joined by one space, and the tab and CR LF around the
  // sentence are gone.
  EXPECT_EQ(U16ToUtf8(se->CheckRemark()), "Title here " + U16ToUtf8(kFox));
}

// The first entry's snippet holds the sentence but its link is filtered
// out; the second has no snippet element at all, so it has nothing to
// match, whatever text the entry before it had.
TEST(Rules, AnEntryWithoutItsSnippetElementHasNoTextToMatch) {
  const std::u16string page =
      u"<html><body><main class=\"serp-next\">"
      u"<article class=\"hit\"><a class=\"t\" href=\"http://one.example.com/a\">One</a>"
      u"<p class=\"s\">" + std::u16string(kFox) + u"</p></article>"
      u"<article class=\"hit\"><a class=\"t\" href=\"http://two.example.com/b\">Two</a>"
      u"<div>nothing here</div></article>"
      u"</main></body></html>";
  // The empty-compound result is checked for every engine, each with the same overrides.
  for (const char16_t* engine : {u"baidu", u"bing", u"sougou", u"360so", u"google"}) {
    TSEInstancePtr se = NewSEInstance(engine, 1);
    se->SetRules(ChangedLayoutRules(u"span.u"));
    // The fourth argument, "one.example.com", filters out the first entry's link. The only entry
    // left has no p.s, so the expected code is 1.
    se->CheckPage(u"http://q/", page, kFox, u"one.example.com", false);
    EXPECT_EQ(se->ErrorCode(), 1) << U16ToUtf8(engine) << " took " << U16ToUtf8(se->CheckUrl());
    // Unfiltered, the first entry is the hit.
    TSEInstancePtr open = NewSEInstance(engine, 1);
    open->SetRules(ChangedLayoutRules(u"span.u"));
    // The same page with an empty filter shows that the first entry alone carries the match.
    open->CheckPage(u"http://q/", page, kFox, u"", false);
    ASSERT_EQ(open->ErrorCode(), 0) << U16ToUtf8(engine);
    EXPECT_EQ(U16ToUtf8(open->CheckUrl()), "http://one.example.com/a") << U16ToUtf8(engine);
  }
}

// Cases: with the high surrogate at 4096 it would be the 4097th unit, kept without its partner, so
// the cut falls back to 4096. At 4095 the pair fills units 4095 and 4096, so all 4097 are kept. At
// 5000 the pair lies past the cut.
TEST(Rules, ALongSnippetIsCutAt4097UnitsWithoutSplittingASurrogatePair) {
  const std::u16string pair = u"\U0001F600";
  const struct {
    size_t pairAt;  // index of the high surrogate in the snippet
    size_t kept;
  } cases[] = {
      {4096, 4096},  // the pair would straddle the cut: it goes whole
      {4095, 4097},  // the pair ends on the last unit kept
      {5000, 4097},
  };
  for (const auto& c : cases) {
    // The snippet starts with kFox and a space, so the entry matches. 'x' padding then puts the
    // pair at pairAt, and 200 'y' follow so the text runs past the cut. pairAt must not be less
    // than kFox's length plus one.
    std::u16string snippet = std::u16string(kFox) + u" ";
    snippet += std::u16string(c.pairAt - snippet.size(), u'x') + pair + std::u16string(200, u'y');
    // Makes sure the padding arithmetic really put the high surrogate at pairAt.
    ASSERT_EQ(snippet[c.pairAt], pair[0]);
    // The outer white space is trimmed before the cut, so positions count from the snippet's first
    // character.
    EXPECT_EQ(SnippetRemark(u"  " + snippet + u" \n"), snippet.substr(0, c.kept)) << c.pairAt;

    const std::u16string page = u"<html><body><main class=\"serp-next\"><article class=\"hit\">"
                                u"<a class=\"t\" href=\"http://long/\">L</a><p class=\"s\">" +
                                snippet + u"</p></article></main></body></html>";
    // The same cut is checked through a full page run, where the remark comes from the p.s
    // snippet.
    TSEInstancePtr se = NewSEInstance(u"360so", 1);
    se->SetRules(ChangedLayoutRules(u"span.u"));
    se->CheckPage(u"http://q/", page, kFox, u"", false);
    ASSERT_EQ(se->ErrorCode(), 0) << c.pairAt;
    EXPECT_EQ(se->CheckRemark().size(), c.kept) << c.pairAt;
    EXPECT_EQ(se->CheckRemark(), snippet.substr(0, c.kept)) << c.pairAt;
  }
  // Inner runs of white space, including a tab and U+3000, collapse to one space, and both ends
  // are trimmed.
  EXPECT_EQ(SnippetRemark(u" a \t\u3000 b  "), u"a b");
}

// Returns the selector parser's own error text, or the sentinel "(no error)" when the selector
// parses. The rule check's report must contain that text.
std::u16string ParserMessage(std::u16string_view Selector) {
  try {
    html::ParseSelector(Selector);
  } catch (const html::EHtmlParserError& e) {
    return e.Message();
  }
  return u"(no error)";
}

// Same as ParserMessage, for the mask class and its error type.
std::u16string MaskMessage(std::u16string_view Mask) {
  try {
    TMask m(Mask);
  } catch (const EMaskError& e) {
    return e.Message();
  }
  return u"(no error)";
}

// For each override field, a value that fails to parse must make CheckSERules return false and
// reset every override, not just the bad one. It must also produce exactly one "bad " debug line
// naming the key, the engine and the parser's message.
TEST(Rules, ABadRuleIsReportedOnceAndDropsEveryOverride) {
  const struct {
    const char16_t* key;
    // A pointer to member lets one loop put the bad value into any of the string fields.
    std::u16string TSERules::*field;
    const char16_t* value;
    bool mask;
  } cases[] = {
      {u"entry-selector", &TSERules::EntrySelector, u"div.a, div[class~=", false},
      {u"link-selector", &TSERules::LinkSelector, u"h3 a[href", false},
      {u"cite-selector", &TSERules::CiteSelector, u"div.f13 cite[", false},
      {u"snippet-selector", &TSERules::SnippetSelector, u"p.s, p[class=", false},
      {u"date-mask", &TSERules::DateMask, u"*[0-9", true},
  };
  for (const auto& c : cases) {
    const std::u16string message = c.mask ? MaskMessage(c.value) : ParserMessage(c.value);
    // Guards the case table: a value that parsed would test nothing.
    ASSERT_NE(message, u"(no error)") << U16ToUtf8(c.value);
    TSERules r = ChangedLayoutRules(u"span.u");
    // A valid mask is set too, so the reset can be seen clearing a good override as well.
    r.DateMask = u"*";
    r.*c.field = c.value;
    test::DebugCapture cap;
    EXPECT_FALSE(CheckSERules(r, u"Bing"));
    // The expected state after a failure is default rules with only RemarkSnippet still true.
    TSERules fallback;
    fallback.RemarkSnippet = true;
    EXPECT_EQ(r, fallback) << U16ToUtf8(c.key);
    int errors = 0;
    for (const std::string& line : cap.lines()) {
      // Only lines holding "bad " count as error reports. Other debug lines are ignored.
      if (line.find("bad ") == std::string::npos) continue;
      ++errors;
      EXPECT_THAT(line, HasSubstr(U16ToUtf8(c.key)));
      EXPECT_THAT(line, HasSubstr("Bing"));
      EXPECT_THAT(line, HasSubstr(U16ToUtf8(message)));
    }
    EXPECT_EQ(errors, 1) << U16ToUtf8(c.key);
  }
}

// The grammar takes these, but each holds an empty compound that matches
// every element, the document included: a rule with one would "find" the
// sentence at a link that does not hold it.
TEST(Rules, ASelectorWithAnEmptyCompoundIsBadWithItsPlace) {
  const struct {
    std::u16string TSERules::*field;
    const char16_t* key;
    const char16_t* value;
    const char* message;
  } cases[] = {
      {&TSERules::EntrySelector, u"entry-selector", u"li.b_algo,", "empty member of the selector group [1,11]"},
      {&TSERules::EntrySelector, u"entry-selector", u",", "empty member of the selector group [1,1]"},
      {&TSERules::EntrySelector, u"entry-selector", u" , li.b_algo", "empty member of the selector group [1,2]"},
      {&TSERules::LinkSelector, u"link-selector", u"h2 a, /* the old layout */",
       "empty member of the selector group [1,7]"},
      {&TSERules::CiteSelector, u"cite-selector", u"div.b_attribution >", "no selector after \">\" [1,20]"},
      {&TSERules::SnippetSelector, u"snippet-selector", u"p.s,\n  div ~", "no selector after \"~\" [2,8]"},
      {&TSERules::SnippetSelector, u"snippet-selector", u"div /**/ p", "empty selector [1,5]"},
  };
  for (const auto& c : cases) {
    TSERules r = ChangedLayoutRules(u"span.u");
    r.*c.field = c.value;
    test::DebugCapture cap;
    std::u16string error;
    // The third argument receives the same report text that is written to the debug log.
    EXPECT_FALSE(CheckSERules(r, u"bing", &error)) << U16ToUtf8(c.value);
    TSERules fallback;
    fallback.RemarkSnippet = true;
    EXPECT_EQ(r, fallback) << U16ToUtf8(c.value);
    // The expected report is the whole text, quoting the bad value as written, including any
    // newline.
    const std::string expected = "SE define bing: bad " + U16ToUtf8(c.key) + " \"" + U16ToUtf8(c.value) + "\" (" +
                                 c.message + "), the engine keeps its built-in rules";
    EXPECT_EQ(U16ToUtf8(error), expected);
    // The log line is the same report with the "[LoadSEDefArr] " prefix.
    EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] " + expected)));
  }
}

// Legal, one name each, and almost always meant as a combinator or a
// pseudo-class: kept, with a warning line.
TEST(Rules, ANameHoldingACombinatorOrAColonIsKeptWithAWarning) {
  // The position points at the name's start. In "h2+p a, ol li~li", "h2+p a, " and "ol " take
  // columns 1 to 11, so "li~li" is at [1,12]. The last case spaces its combinators and keeps its
  // colon inside a quoted value, so it warns about nothing.
  const struct {
    const char16_t* value;
    std::vector<std::string> warnings;
  } cases[] = {
      {u"li.b_algo>h2>a",
       {"link-selector \"li.b_algo>h2>a\": the name \"b_algo>h2>a\" at [1,4] holds \">\", which makes it one "
        "name (a combinator needs white space in front of it)"}},
      {u"h2+p a, ol li~li",
       {"the name \"h2+p\" at [1,1] holds \"+\"", "the name \"li~li\" at [1,12] holds \"~\""}},
      {u"li a:first-child", {"the name \"a:first-child\" at [1,4] holds \":\", which makes it one name (there "
                              "are no pseudo-classes)"}},
      {u"li.b_algo > h2 + a[href^=\"https:\"] ~ b", {}},
  };
  for (const auto& c : cases) {
    TSERules r = ChangedLayoutRules(u"span.u");
    r.LinkSelector = c.value;
    const TSERules before = r;
    test::DebugCapture cap;
    std::vector<std::u16string> warnings;
    // No error pointer is passed, only the warnings vector. The check still passes, and the rules
    // must stay exactly as they were.
    EXPECT_TRUE(CheckSERules(r, u"bing", nullptr, &warnings)) << U16ToUtf8(c.value);
    EXPECT_EQ(r, before);
    ASSERT_EQ(warnings.size(), c.warnings.size()) << U16ToUtf8(c.value);
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_THAT(U16ToUtf8(warnings[i]), HasSubstr(c.warnings[i]));
      EXPECT_THAT(U16ToUtf8(warnings[i]), HasSubstr("SE define bing: link-selector"));
      // Each warning is also logged with the "[LoadSEDefArr] " prefix.
      EXPECT_THAT(cap.lines(), Contains(HasSubstr("[LoadSEDefArr] " + U16ToUtf8(warnings[i]))));
    }
  }
}

// The lint walks a selector as the parser reads it: on every selector the
// parser takes, over a small alphabet of its significant characters, both
// see the same empty compounds.
TEST(Rules, TheSelectorLintSeesTheParsersEmptyCompounds) {
  // 16 significant characters and lengths 0 to 5 give 1 + 16 + 256 + 4096 + 65536 + 1048576
  // candidate strings. Each one the parser accepts is checked.
  const std::u16string alphabet = u"a.#[=]\"' ,>+~/*:";
  // Counts the parsed items with neither a tag nor attributes, which the lint must report as empty
  // too.
  auto emptyItems = [](const html::TCSSSelectorItemGroup& g) {
    size_t n = 0;
    for (const auto& chain : g)
      for (const auto& item : chain) n += item.szTag.empty() && item.Attributes.empty();
    return n;
  };
  size_t parsed = 0;
  std::u16string s;
  // Every selector of up to five characters.
  std::vector<size_t> digits;
  // digits works as an odometer over the alphabet. Length 0 runs once with the empty string.
  for (size_t len = 0; len <= 5; ++len) {
    digits.assign(len, 0);
    for (;;) {
      s.clear();
      for (size_t d : digits) s.push_back(alphabet[d]);
      try {
        const auto group = html::ParseSelector(s);
        ++parsed;
        ASSERT_EQ(LintSelector(s).Empty.size(), emptyItems(group)) << U16ToUtf8(s);
      } catch (const html::EHtmlParserError&) {
      }
      size_t k = 0;
      while (k < len && ++digits[k] == alphabet.size()) digits[k++] = 0;
      if (k == len) break;
    }
  }
  // A floor on how many candidates parse, so that a parser rejecting almost everything cannot pass
  // the lint comparison without testing it.
  EXPECT_GT(parsed, 100000u);
}

// A selector group with two members and a mask with a class pass the check, leave the rules
// unchanged and log no "bad " line.
TEST(Rules, GoodRulesPassTheCheckUnchanged) {
  TSERules r = ChangedLayoutRules(u"span.u, cite");
  r.DateMask = u"*[0-9]?";
  const TSERules before = r;
  test::DebugCapture cap;
  EXPECT_TRUE(CheckSERules(r, u"bing"));
  EXPECT_EQ(r, before);
  EXPECT_THAT(cap.lines(), ::testing::Not(Contains(HasSubstr("bad "))));
}

// The rules table is process-wide, so it is reset before and after. Rules registered under "bing"
// must reach only bing's instance, and google's instance must get default rules.
TEST(Rules, RegistryCarriesTheDefinitionsRulesToTheEngine) {
  TSEDefRulesTable::Process().Reset();
  const TSERules rules = ChangedLayoutRules(u"span.u");
  TSEDefRulesTable::Process().Set(u"bing", rules);
  std::vector<TSEDefinition> defs(2);
  const char16_t* names[] = {u"bing", u"google"};
  for (size_t i = 0; i < defs.size(); ++i) {
    defs[i].Name = names[i];
    defs[i].ID = static_cast<int32_t>(i + 1);
  }
  TSEInstArr insts;
  LoadSEInstance(defs, insts);
  ASSERT_EQ(insts.size(), 2u);
  EXPECT_EQ(insts[0]->Rules(), rules);
  EXPECT_EQ(insts[1]->Rules(), TSERules{});
  // Creating a single instance from defs with 1, bing's ID here, must also pick up the registered
  // rules.
  EXPECT_EQ(CreateSEInstance(1, defs)->Rules(), rules);
  FreeSEInstances(insts);
  TSEDefRulesTable::Process().Reset();
}

// SplitRuleList cuts at '|', trims each piece and drops empty ones, so " | " yields nothing.
TEST(Rules, ListsAndSelectorGroupsSplitWhereTheirSeparatorsStandAlone) {
  EXPECT_EQ(SplitRuleList(u" Access check |  | /turing/captcha|x "),
            (std::vector<std::u16string>{u"Access check", u"/turing/captcha", u"x"}));
  EXPECT_TRUE(SplitRuleList(u" | ").empty());
  // A comma inside quotes or inside brackets does not split a group. Members are trimmed, and
  // empty ones are dropped.
  const struct {
    const char16_t* group;
    std::vector<std::u16string_view> members;
  } cases[] = {
      {u"div.a, li.b h2 a", {u"div.a", u"li.b h2 a"}},
      {u"a[title=\"x, y\"], b", {u"a[title=\"x, y\"]", u"b"}},
      {u"a[title='x,y'],b[c=d]", {u"a[title='x,y']", u"b[c=d]"}},
      {u"a[title=x,y], b", {u"a[title=x,y]", u"b"}},
      {u" , div.a ,", {u"div.a"}},
      {u"h3.pt a[name=\"dttl\"]", {u"h3.pt a[name=\"dttl\"]"}},
  };
  for (const auto& c : cases) EXPECT_EQ(se::SplitSelectorGroup(c.group), c.members) << U16ToUtf8(c.group);
}

// The shipped definition file against small pages in the layouts it names:
// the newer ones give hits the compiled-in rules cannot see, and on the
// layouts the compiled-in rules know, it gives exactly their results.
TEST(Rules, ShippedDefinitionsReadNewerLayoutsAndKeepTheOlderResults) {
  // Reads the definition file the build points to with ZQE_SHIPPED_ENGINES_INI.
  const auto ini = platform::OpenIniFile(Utf8ToU16(ZQE_SHIPPED_ENGINES_INI));
  // Every engine's shipped rules must pass the check and have both RemarkSnippet and
  // ResultUrlTarget on.
  auto shipped = [&](const char16_t* engine) {
    TSERules r = ReadSERules(*ini, engine);
    EXPECT_TRUE(CheckSERules(r, engine)) << U16ToUtf8(engine);
    EXPECT_TRUE(r.RemarkSnippet) << U16ToUtf8(engine);
    EXPECT_TRUE(r.ResultUrlTarget) << U16ToUtf8(engine);
    return r;
  };
  const std::u16string fox = kFox;
  // Wraps a body in a minimal document with a title.
  auto page = [](const std::u16string& body) { return u"<html><head><title>q</title></head><body>" + body + u"</body></html>"; };
  const struct {
    const char16_t* engine;
    std::u16string html;
    const char16_t* url;
    const char16_t* shortUrl;
  } newer[] = {
      {u"360so",
       page(u"<ul class=\"result\"><li class=\"res-list\"><h3 class=\"res-title \"><a href=\"http://a.example.com/1\">T</a>"
            u"</h3><p class=\"res-desc\">" + fox + u"</p><p class=\"res-linkinfo\"><cite>a.example.com/1 2020-01-05&rsaquo;</cite></p></li></ul>"),
       u"http://a.example.com/1", u"a.example.com/1 \u203A"},
      {u"360so",
       page(u"<ul class=\"result\"><li class=\"res-list referer-news-flow\"><h3 class=\"g-title \"><a href=\"http://n.example.com/2\">T</a>"
            u"</h3><p class=\"mh-txt\">" + fox + u"</p><p class=\"g-linkinfo\"><cite>n.example.com</cite></p></li></ul>"),
       u"http://n.example.com/2", u"n.example.com"},
      {u"sougou",
       page(u"<div class=\"results\"><div class=\"vrwrap\"><h3 class=\"vr-title\"><a href=\"/link?url=abc\">T</a></h3>"
            u"<div class=\"space-txt\">" + fox + u"</div><div class=\"citeurl\">site.example.com</div></div></div>"),
       u"/link?url=abc", u"site.example.com"},
      {u"google",
       page(u"<div id=\"rso\"><div class=\"g\"><div class=\"yuRUbf\"><a href=\"https://g.example.com/x\"><h3>T</h3>"
            u"<cite>g.example.com</cite></a></div><div class=\"VwiC3b\">" + fox + u"</div></div></div>"),
       u"https://g.example.com/x", u""},
      {u"baidu",
       page(u"<div id=\"content_left\"><div class=\"result c-container\"><h3 class=\"t\"><a href=\"http://www.baidu.com/link?url=1\">T</a>"
            u"</h3><div class=\"c-abstract\">" + fox + u"</div><div class=\"f13\"><span class=\"g\">b.example.com/p</span></div></div></div>"),
       u"http://www.baidu.com/link?url=1", u"b.example.com/p"},
      // 2025-2026: Google's result inside div.MjjYud without div.g, with a
      // /url?q= link; Baidu's generated class names, its target in "mu".
      {u"google",
       page(u"<div id=\"rso\"><div class=\"MjjYud\"><div class=\"tF2Cxc\"><div class=\"yuRUbf\"><a href=\"/url?q=https://"
            u"g.example.com/y&amp;sa=U\"><h3>T</h3></a></div><div class=\"VwiC3b\">" + fox + u"</div></div></div></div>"),
       u"https://g.example.com/y", u""},
      {u"baidu",
       page(u"<div id=\"content_left\"><div class=\"result c-container new-pmd\" mu=\"https://m.example.com/z\"><h3 "
            u"class=\"title_9Kc3e\"><a href=\"http://www.baidu.com/link?url=2\">T</a></h3><span class=\"summary-text_560AW\">" +
            fox + u"</span><div class=\"source_1Vdff\"><a class=\"siteLink_9TPP3\" href=\"x\"><span class=\"c-color-gray\">"
                  u"m.example.com</span></a></div></div></div>"),
       u"https://m.example.com/z", u"m.example.com"},
  };
  // Each newer layout is read with the shipped rules alone and must yield its URL, its short URL,
  // and a remark containing the sentence.
  for (const auto& c : newer) {
    const std::string where = U16ToUtf8(c.engine) + ": " + U16ToUtf8(c.url);
    const TSEInstancePtr se = NewSEInstance(c.engine, 0);
    se->SetRules(shipped(c.engine));
    se->CheckPage(u"http://q/", c.html, fox, u"", false);
    ASSERT_EQ(se->ErrorCode(), 0) << where;
    EXPECT_EQ(se->CheckUrl(), c.url) << where;
    EXPECT_EQ(se->CheckShortURL(), c.shortUrl) << where;
    EXPECT_THAT(U16ToUtf8(se->CheckRemark()), HasSubstr(U16ToUtf8(fox))) << where;
  }

  // The layouts the compiled-in rules were written for, as serp-sim serves
  // them, with the hit behind a first entry that does not match.
  const std::u16string miss = u"Nothing in this entry resembles the sentence that is checked";
  const struct {
    const char16_t* engine;
    std::u16string entry;  // %T: the text, %N: the entry's number
    std::u16string before, after;
  } older[] = {
      {u"baidu",
       u"<div class=\"result c-container\"><h3 class=\"t\"><a href=\"http://b.example.com/%N\">T</a></h3><div class=\"c-abstract\">"
       u"<span class=\"newTimeFactor_before_abs\">2019年5月13日&nbsp;-&nbsp;</span>%T</div><div class=\"f13\"><a class=\"c-showurl\" "
       u"href=\"x\">b.example.com/%N</a></div></div>",
       u"<div id=\"content_left\">", u"</div>"},
      {u"360so",
       u"<li class=\"res-list\"><h3 class=\"res-title\"><a href=\"http://a.example.com/%N\">T</a></h3><p class=\"res-desc\">%T</p>"
       u"<p class=\"res-linkinfo\"><cite>a.example.com/%N 2020-01-05&rsaquo;</cite></p></li>",
       u"<ul id=\"m-result\" class=\"result\">", u"</ul>"},
      {u"bing",
       u"<li class=\"b_algo\"><h2><a href=\"http://w.example.com/%N\">T</a></h2><div class=\"b_caption\"><div class=\"b_attribution\">"
       u"<cite>w.example.com/%N 2020-01-05&middot;</cite></div><p>%T</p></div></li>",
       u"<ol id=\"b_results\">", u"</ol>"},
      {u"sougou",
       u"<div class=\"rb\"><h3 class=\"pt\"><a name=\"dttl\" href=\"http://s.example.com/%N\">T</a></h3><div class=\"ft\">%T</div>"
       u"<div class=\"fb\"><cite>s.example.com/%N - 2019-5-13</cite></div></div>",
       u"<div class=\"results\">", u"</div>"},
      {u"google",
       u"<div class=\"g\"><div class=\"rc\"><h3 class=\"r\"><a href=\"http://g.example.com/%N\">T</a></h3><cite>g.example.com/%N</cite>"
       u"<span class=\"st\">%T</span></div></div>",
       u"<div id=\"search\"><div class=\"srg\">", u"</div></div>"},
  };
  // Fills an entry template. %T takes the text and %N takes one character, the entry's number. The
  // loop ends because neither text contains "%T".
  auto fill = [](std::u16string s, const std::u16string& text, char16_t n) {
    for (size_t at; (at = s.find(u"%T")) != std::u16string::npos;) s.replace(at, 2, text);
    for (size_t at; (at = s.find(u"%N")) != std::u16string::npos;) s.replace(at, 2, 1, n);
    return s;
  };
  // Each page has a miss entry numbered 1 before a kFox entry numbered 2, so a hit on the first
  // entry would show as "/1".
  for (const auto& c : older) {
    const std::u16string html = page(c.before + fill(c.entry, miss, u'1') + fill(c.entry, fox, u'2') + c.after);
    // Three sentences: one that matches entry 2, one that matches entry 1, and kJugs, which
    // matches neither.
    for (const std::u16string& sentence : {fox, miss, std::u16string(kJugs)}) {
      const std::string where = U16ToUtf8(c.engine) + ": " + U16ToUtf8(sentence);
      const TSEInstancePtr builtin = NewSEInstance(c.engine, 0);
      builtin->CheckPage(u"http://q/", html, sentence, u"", false);
      const TSEInstancePtr se = NewSEInstance(c.engine, 0);
      TSERules rules = shipped(c.engine);
      // For this comparison the shipped rules run with the remark rule off.
      rules.RemarkSnippet = false;
      se->SetRules(rules);
      se->CheckPage(u"http://q/", html, sentence, u"", false);
      // Shipped and compiled-in rules must agree on the code, and below on the URL, short URL and
      // date, for every sentence.
      EXPECT_EQ(se->ErrorCode(), builtin->ErrorCode()) << where;
      // Only on Google with kFox do the URLs differ.
      if (c.engine == std::u16string_view(u"google") && sentence == fox) {
        // The compiled-in entry is the whole group, whose first link is
        // another result's; the shipped rules take each result as an entry.
        EXPECT_EQ(builtin->CheckUrl(), u"http://g.example.com/1");
        EXPECT_EQ(se->CheckUrl(), u"http://g.example.com/2");
        continue;
      }
      EXPECT_EQ(se->CheckUrl(), builtin->CheckUrl()) << where;
      EXPECT_EQ(se->CheckShortURL(), builtin->CheckShortURL()) << where;
      EXPECT_EQ(se->CheckUrlDate(), builtin->CheckUrlDate()) << where;
    }
    // The hit is the second entry's, as the compiled-in rules find it.
    const TSEInstancePtr se = NewSEInstance(c.engine, 0);
    se->SetRules(shipped(c.engine));
    se->CheckPage(u"http://q/", html, fox, u"", false);
    EXPECT_EQ(se->ErrorCode(), 0) << U16ToUtf8(c.engine);
    EXPECT_THAT(U16ToUtf8(se->CheckUrl()), ::testing::EndsWith("/2")) << U16ToUtf8(c.engine);
  }
}

}  // namespace
}  // namespace zqe
