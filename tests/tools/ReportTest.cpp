// The report's figures, its JSON schema, the coverage every rendering
// shows, the HTML highlights, and how a result record becomes an engine's
// answer.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "host/CheckRun.h"
#include "host/Report.h"
#include "platform/Text.h"

namespace zqe::cli {
namespace {

// Each answer's second field is the error code the engine gave. These match the codes that
// EachErrorCodeByteIsOneEnginesAnswer maps to the same outcomes, and JsonSchema expects 253 back
// for the fetch error.
constexpr EngineAnswer kHit{Outcome::kHit, 0}, kNoHit{Outcome::kNoHit, 1}, kBlocked{Outcome::kBlocked, 251},
    kFetch{Outcome::kFetchError, 253}, kTimedOut{Outcome::kTimedOut};

// Answers of bing and baidu, in that order.
SentenceResult Make(const std::u16string& doc, const std::u16string& text, std::vector<EngineAnswer> answers,
                    const char* url = "") {
  SentenceResult r;
  // The offset is found by searching the document. The sentence must occur in it for the place and
  // the HTML highlight to be right.
  r.sentence.offset = doc.find(text);
  r.sentence.length = text.size();
  r.sentence.text = text;
  r.answers = std::move(answers);
  // The verdict comes from the answers alone, through the same VerdictOf the tool uses.
  r.verdict = VerdictOf(r.answers);
  // Only a copied sentence gets a source. Here that source is always named bing, even when baidu
  // gave the hit.
  if (r.verdict == Verdict::kCopied) {
    r.engine = "bing";
    r.url = Utf8ToU16(url);
    r.displayUrl = r.url.substr(r.url.find(u"//") + 2);
  }
  return r;
}

// Two documents: 10 + 6 copied characters and 8 original ones in the
// first, one copied sentence of 4 in the second; one sentence that no
// engine could answer, not counted.
Report Sample() {
  Report r;
  r.engines = {"bing", "baidu"};
  DocumentReport a;
  a.path = "a.txt";
  a.encoding = "utf-8";
  // Checked characters: 11 + 6 copied, then 8 original from "original". The last sentence is not
  // checked. Document b adds 4 copied, for 29 checked characters in all.
  a.text = u"一二三四五六七八九十。甲乙丙丁戊。original <b>. broken one.";
  a.sentences.push_back(Make(a.text, u"一二三四五六七八九十。", {kHit, kNoHit}, "http://x.example/1"));
  a.sentences.push_back(Make(a.text, u"甲乙丙丁戊。", {kHit, kBlocked}, "http://x.example/1"));
  a.sentences.push_back(Make(a.text, u"original", {kNoHit, kTimedOut}));
  a.sentences.push_back(Make(a.text, u"<b>. broken one.", {kFetch, kBlocked}));
  a.sentences[2].sentence.length = 8;
  // One sentence too short to check. The text report shows it as "1 too short" and it is kept
  // apart from not checked.
  a.skipped = 1;
  DocumentReport b;
  b.path = "b.txt";
  b.encoding = "gb18030";
  b.text = u"子丑寅卯";
  // Bing timed out but baidu hit, so the sentence is copied. Its "javascript:" URL checks that
  // only web links become links.
  b.sentences.push_back(Make(b.text, u"子丑寅卯", {kTimedOut, kHit}, "javascript:alert(1)"));
  r.documents = {a, b};
  return r;
}

TEST(ReportTest, OriginalityCountsCheckedCharactersOnly) {
  const Totals t = Summarise(Sample());
  // 11 and 6 from the first document, 4 from the second. The sentence with no answer from any
  // engine adds nothing to either total.
  EXPECT_EQ(t.copiedChars, 11u + 6u + 4u);
  EXPECT_EQ(t.originalChars, 8u);
  // 8 original out of 29 checked characters is about 27.586%.
  EXPECT_NEAR(t.Originality(), 100.0 * 8 / 29, 1e-9);
  EXPECT_EQ(t.notChecked, 1u);
  // 1 of 5 sentences not checked is not more than half.
  EXPECT_FALSE(t.MostlyUnchecked());
  EXPECT_EQ(t.skipped, 1u);
  // With nothing checked, originality is negative. The JSON then gives null and the text gives
  // "n/a".
  EXPECT_LT(Totals{}.Originality(), 0.0);
}

TEST(ReportTest, SourcesGroupedByLinkMostSentencesFirst) {
  const auto sources = GroupSources(Sample());
  // Both copied sentences of the first document share one link, and the second document's has
  // another. That makes two sources, the one with more sentences first.
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].url, u"http://x.example/1");
  EXPECT_EQ(sources[0].refs.size(), 2u);
  // The shared source counts the characters of its sentences: 11 + 6 = 17.
  EXPECT_EQ(sources[0].characters, 17u);
  // Each reference names its document by index from 0, so the second source points to document 1.
  EXPECT_EQ(sources[1].refs[0].document, 1u);
}

TEST(ReportTest, JsonSchema) {
  const auto j = nlohmann::json::parse(RenderJson(Sample()));
  ASSERT_TRUE(j["originality"].is_number());
  EXPECT_NEAR(j["originality"].get<double>(), 100.0 * 8 / 29, 1e-9);
  EXPECT_EQ(j["summary"]["sentences"]["copied"], 3);
  EXPECT_EQ(j["summary"]["sentences"]["skipped"], 1);
  // checked = 21 copied + 8 original characters.
  EXPECT_EQ(j["summary"]["characters"]["checked"], 29);
  EXPECT_EQ(j["engines"], nlohmann::json({"bing", "baidu"}));
  // These run settings must appear even when left at their defaults, so readers of the schema can
  // rely on each key.
  for (const char* key :
       {"budget_ms", "strict", "filter", "min_length", "threads", "interrupted", "elapsed_ms", "library_ms"})
    EXPECT_TRUE(j.contains(key)) << key;

  ASSERT_EQ(j["documents"].size(), 2u);
  const auto& doc = j["documents"][0];
  EXPECT_EQ(doc["path"], "a.txt");
  EXPECT_EQ(doc["encoding"], "utf-8");
  EXPECT_TRUE(doc["originality"].is_number());
  ASSERT_EQ(doc["sentences"].size(), 4u);
  const auto& copied = doc["sentences"][0];
  EXPECT_EQ(copied["verdict"], "copied");
  EXPECT_EQ(copied["text"], "一二三四五六七八九十。");
  EXPECT_EQ(copied["offset"], 0);
  // length is in UTF-16 units: ten characters plus the full stop.
  EXPECT_EQ(copied["length"], 11);
  EXPECT_EQ(copied["engine"], "bing");
  EXPECT_EQ(copied["url"], "http://x.example/1");
  EXPECT_EQ(copied["display_url"], "x.example/1");
  EXPECT_TRUE(copied["snippet"].is_string());
  EXPECT_EQ(doc["sentences"][2]["verdict"], "original");
  EXPECT_FALSE(doc["sentences"][2].contains("url"));
  EXPECT_EQ(doc["sentences"][3]["verdict"], "not checked");
  // The fetch error keeps its code and an explanation for bing.
  EXPECT_EQ(doc["sentences"][3]["engine_errors"]["bing"]["error_code"], 253);
  EXPECT_TRUE(doc["sentences"][3]["engine_errors"]["bing"]["error"].is_string());
  EXPECT_FALSE(doc["sentences"][3]["engine_errors"].contains("baidu"));  // blocked says it all

  ASSERT_EQ(j["sources"].size(), 2u);
  EXPECT_EQ(j["sources"][0]["url"], "http://x.example/1");
  EXPECT_EQ(j["sources"][0]["sentences"], 2);
  // refs list the sentences in document order. The second is document 0, sentence 1.
  EXPECT_EQ(j["sources"][0]["refs"][1], nlohmann::json({{"document", 0}, {"sentence", 1}}));
}

TEST(ReportTest, JsonOriginalityIsNullWhenNothingWasChecked) {
  Report r;
  // A single empty document: no sentences, so no checked characters.
  r.documents.push_back(DocumentReport{});
  EXPECT_TRUE(nlohmann::json::parse(RenderJson(r))["originality"].is_null());
  EXPECT_NE(RenderText(r).find("Originality: n/a"), std::string::npos);
}

TEST(ReportTest, HtmlHighlightsCopiedSentencesAndLinksThemToSources) {
  const std::string html = RenderHtml(Sample());
  EXPECT_NE(html.find("<mark class=\"copied\" id=\"d0s0\""), std::string::npos);
  // The source number follows the sentence inside its mark and points to the list entry with the
  // same number.
  EXPECT_NE(html.find("一二三四五六七八九十。<a class=\"ref\" href=\"#src1\">[1]</a></mark>"), std::string::npos);
  EXPECT_NE(html.find("<li id=\"src1\">"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"http://x.example/1\""), std::string::npos);
  // The source entry links back to the second sentence that used it.
  EXPECT_NE(html.find("<a href=\"#d0s1\">"), std::string::npos);
  // Document text is escaped, and only web links become links.
  EXPECT_EQ(html.find("<b>. broken"), std::string::npos);
  // The sentence's "<b>" is shown as text, escaped, never as markup.
  EXPECT_NE(html.find("&lt;b&gt;. broken one."), std::string::npos);
  // The javascript: source stays as text, never as an href.
  EXPECT_EQ(html.find("href=\"javascript:"), std::string::npos);
  // Original text stays unmarked, in place.
  EXPECT_NE(html.find("</mark>original <mark class=\"not-checked\""), std::string::npos);
}

TEST(ReportTest, TextNamesVerdictsAndSources) {
  const std::string text = RenderText(Sample());
  // 8/29 rounds to 27.6 at one decimal place.
  EXPECT_NE(text.find("Originality: 27.6%"), std::string::npos) << text;
  EXPECT_NE(text.find("copied      一二三四五六七八九十。"), std::string::npos) << text;
  // The source line gives the count of sentences, their characters and the engine that found them.
  EXPECT_NE(text.find("2 sentences, 17 characters, via bing"), std::string::npos) << text;
  // A fetch error is explained in words, not only by its code.
  EXPECT_NE(text.find("the result page could not be fetched"), std::string::npos) << text;
}

// ---- coverage in the renderings ----------------------------------------------

TEST(ReportTest, TextShowsEachSentencesCoverageAndEachEnginesAnswers) {
  // Each sentence's coverage line names the hits, counts "no hit" answers against the selected
  // engines, and lists the engines that gave no answer. The per-engine tables are printed per
  // document, so document 2 has its own bing row with one timeout.
  const std::string text = RenderText(Sample());
  for (const char* expected : {
           "        hit on bing; no hit on 1 of 2 engines\n",
           "        hit on bing; baidu blocked\n",
           "        no hit on 1 of 2 engines; baidu timed out\n",
           "        no engine answered; bing fetch error (the result page could not be fetched or had no body); "
           "baidu blocked\n",
           "  Answers per engine  hit  no hit  blocked  not recognised  fetch error  timed out  cancelled  not asked\n",
           // Document 1: bing 2 hits, 1 no hit, 1 error; baidu 1 no hit, 2 blocked, 1 timed out.
           "  bing                  2       1        0               0            1          0          0          0\n",
           "  baidu                 0       1        2               0            0          1          0          0\n",
           "  bing                  0       0        0               0            0          1          0          0\n",
           "Sentences:   5: 3 copied, 1 original, 1 not checked; 1 too short",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n----\n" << text;
  // Only 1 of 5 sentences is not checked, so no warning is printed.
  EXPECT_EQ(text.find("Warning:"), std::string::npos) << text;
}

// How the engines were asked, the queries sent, and which answers came
// from the cache (and how old they are), in text and JSON.
TEST(ReportTest, SchedulingQueriesAndCachedAnswersAreShown) {
  Report r;
  r.engines = {"bing", "baidu"};
  // confirm = 1 means one "no hit" answer is enough to stop asking; the Asked line says so.
  r.confirm = 1;
  r.paceMs = {500, 500};
  // Query counts are per engine, in the order of engines, and the total is their sum: 3.
  r.queries = {3, 0};
  r.cacheFile = "/tmp/answers.sqlite";
  r.now = 1700000000;
  DocumentReport d;
  d.path = "d.txt";
  d.text = u"一二三四五六七八九十。";
  EngineAnswer cachedHit = kHit;
  // A cached answer 300 seconds older than the report's time is shown as 5 min old.
  cachedHit.cachedAt = r.now - 300;
  d.sentences.push_back(
      Make(d.text, u"一二三四五六七八九十。", {cachedHit, EngineAnswer{Outcome::kNotAsked}}, "http://x.example/1"));
  r.documents = {d};

  const std::string text = RenderText(r);
  for (const char* expected : {
           "Asked:       until the first hit, or 1 \"no hit\" answer; one query per 500 ms per engine\n",
           "Queries:     3 (bing 3, baidu 0); answer cache /tmp/answers.sqlite\n",
           "        hit on bing; not asked: baidu\n",
           "        cached: bing 5 min old\n",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n----\n" << text;

  const auto j = nlohmann::json::parse(RenderJson(r));
  EXPECT_EQ(j["queries"], nlohmann::json({{"total", 3}, {"engines", {{"bing", 3}, {"baidu", 0}}}}));
  EXPECT_EQ(j["confirm"], 1);
  EXPECT_EQ(j["pace_ms"]["baidu"], 500);
  EXPECT_EQ(j["cache"], "/tmp/answers.sqlite");
  const auto& s = j["documents"][0]["sentences"][0];
  // JSON keeps the age in seconds, per engine, only for answers that came from the cache.
  EXPECT_EQ(s["cached"], nlohmann::json({{"bing", {{"age_s", 300}}}}));
  EXPECT_EQ(s["engines"]["baidu"], "not asked");
  EXPECT_EQ(j["engine_answers"]["baidu"]["not_asked"], 1);

  // Asking every engine and a pace of 0 change the Asked line to say both.
  r.allEngines = true;
  r.confirm = 0;
  r.paceMs = {0, 0};
  EXPECT_NE(RenderText(r).find("Asked:       every engine about every sentence; no pause between one engine's queries"),
            std::string::npos);
}

TEST(ReportTest, JsonCarriesEveryEnginesAnswerAndTheCoverage) {
  const auto j = nlohmann::json::parse(RenderJson(Sample()));
  const auto& doc = j["documents"][0];
  const auto& blocked = doc["sentences"][1];
  EXPECT_EQ(blocked["engines"], nlohmann::json({{"bing", "hit"}, {"baidu", "blocked"}}));
  // Only hit and no-hit count as answered. The blocked baidu answer leaves 1 of 2 selected
  // engines.
  EXPECT_EQ(blocked["coverage"]["answered"], 1);
  EXPECT_EQ(blocked["coverage"]["selected"], 2);
  EXPECT_EQ(blocked["coverage"]["text"], "hit on bing; baidu blocked");
  const auto& none = doc["sentences"][3];
  EXPECT_EQ(none["engines"], nlohmann::json({{"bing", "fetch error"}, {"baidu", "blocked"}}));
  // Neither a fetch error nor a block counts as answered, so no engine answered and the sentence
  // has no URL.
  EXPECT_EQ(none["coverage"]["answered"], 0);
  EXPECT_FALSE(none.contains("url"));
  EXPECT_EQ(j["summary"]["sentences"]["not_checked"], 1);
  // Only 1 of 5 not checked, so the report does not flag too little checked.
  EXPECT_EQ(j["too_little_checked"], false);

  // Document a for bing: hits on sentences 0 and 1, no hit on 2, and a fetch error on 3. Each
  // outcome has a key even when its count is 0.
  const nlohmann::json bing = {{"hit", 2},         {"no_hit", 1},      {"blocked", 0},   {"not_recognised", 0},
                               {"fetch_error", 1}, {"timed_out", 0},   {"cancelled", 0},  {"not_asked", 0}};
  EXPECT_EQ(doc["engine_answers"]["bing"], bing);
  EXPECT_EQ(doc["engine_answers"]["baidu"]["blocked"], 2);
  EXPECT_EQ(j["documents"][1]["engine_answers"]["bing"]["timed_out"], 1);
  // The whole report's table adds up the documents'.
  EXPECT_EQ(j["engine_answers"]["bing"]["timed_out"], 1);
  // baidu's one hit is document b's, and its two blocks are document a's.
  EXPECT_EQ(j["engine_answers"]["baidu"]["hit"], 1);
  EXPECT_EQ(j["engine_answers"]["baidu"]["blocked"], 2);
}

TEST(ReportTest, HtmlShowsCoveragePerSentenceAndAnswersPerEngine) {
  const std::string html = RenderHtml(Sample());
  EXPECT_NE(html.find("<th>Coverage</th>"), std::string::npos);
  EXPECT_NE(html.find("<td>no hit on 1 of 2 engines; baidu timed out</td>"), std::string::npos);
  // Counts sit in cells of class "n", in the same column order as the text table.
  EXPECT_NE(html.find("<tr><td>bing</td><td class=\"n\">2</td><td class=\"n\">1</td><td class=\"n\">0</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<th>not recognised</th>"), std::string::npos);
  // The not-checked sentence's title gives its verdict and coverage line.
  EXPECT_NE(html.find("title=\"not checked: no engine answered; bing fetch error"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"v not-checked\">not checked</td>"), std::string::npos);
}

TEST(ReportTest, TooLittleCheckedMeansMoreThanHalfNotChecked) {
  struct Case {
    size_t sentences, notChecked;
    bool expected;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, false}, Case{1, 1, true}, Case{2, 1, false}, Case{3, 2, true},
                        Case{4, 2, false}, Case{5, 3, true}}) {
    Totals t;
    t.sentences = c.sentences;
    t.notChecked = c.notChecked;
    // Mostly unchecked means strictly more than half. So 1 of 2 and 2 of 4 are not, 2 of 3 and 1
    // of 1 are, and 0 of 0 is not.
    EXPECT_EQ(t.MostlyUnchecked(), c.expected) << c.notChecked << " of " << c.sentences;
  }
}

TEST(ReportTest, EveryRenderingWarnsWhenMostSentencesAreNotChecked) {
  Report r = Sample();
  // Replacing three copied sentences with unanswered ones leaves only "original" checked. That
  // makes 4 of the 5 sentences not checked.
  r.documents[0].sentences[0] = Make(r.documents[0].text, u"一二三四五六七八九十。", {kTimedOut, kBlocked});
  r.documents[0].sentences[1] = Make(r.documents[0].text, u"甲乙丙丁戊。", {kFetch, kTimedOut});
  r.documents[1].sentences[0] = Make(r.documents[1].text, u"子丑寅卯", {kTimedOut, kTimedOut});
  const Totals t = Summarise(r);
  EXPECT_TRUE(t.MostlyUnchecked());
  const std::string warning = "4 of 5 sentences not checked";
  // Text, HTML and JSON all carry the same warning.
  EXPECT_NE(RenderText(r).find("Warning:     " + warning), std::string::npos);
  EXPECT_NE(RenderHtml(r).find("<b>Warning:</b> " + warning), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(RenderJson(r))["too_little_checked"], true);
  // Only checked characters count: the one original sentence left.
  EXPECT_NEAR(t.Originality(), 100.0, 1e-9);
}

// ---- the snippet beside the sentence -----------------------------------------

TEST(ReportTest, DisplayUrlsLoseTheEnginesTrailingSeparators) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"example.com/a -", u"example.com/a"},
      {u"example.com › a ›", u"example.com › a"},
      {u"x.example/1 ·", u"x.example/1"},
      {u"x.example/1 \u00B7\u00A0", u"x.example/1"},
      {u"x.example ›  -  \t", u"x.example"},  // one after another
      {u"x.example/1\u3000", u"x.example/1"},
      {u"x.example/a-b-", u"x.example/a-b-"},  // part of the address
      {u"x.example/a›", u"x.example/a›"},
      {u"www.a.com/b·c", u"www.a.com/b·c"},
      {u" - ", u""},
      {u"", u""},
  };
  // Separators an engine puts after the shown address are removed, one after another, including
  // middle dot, no-break space and ideographic space. A separator with no space before it belongs
  // to the address and is kept.
  for (const auto& c : cases) EXPECT_EQ(U16ToUtf8(TidyDisplayUrl(c.in)), U16ToUtf8(c.out)) << U16ToUtf8(c.in);

  Report r;
  r.engines = {"bing"};
  DocumentReport d;
  d.text = u"子丑寅卯辰巳午未申酉";
  d.sentences.push_back(Make(d.text, d.text, {kHit}, "http://x.example/1"));
  // The display URL is set directly with a trailing separator. Each rendering must show it tidied,
  // including the source list.
  d.sentences[0].displayUrl = u"x.example/1 ›";
  r.documents = {d};
  EXPECT_NE(RenderText(r).find("        shown as x.example/1\n"), std::string::npos) << RenderText(r);
  const auto j = nlohmann::json::parse(RenderJson(r));
  EXPECT_EQ(j["documents"][0]["sentences"][0]["display_url"], "x.example/1");
  EXPECT_EQ(j["sources"][0]["display_url"], "x.example/1");
  EXPECT_NE(RenderHtml(r).find("rel=\"noreferrer\">x.example/1</a>"), std::string::npos);
}

// One copied sentence with its engine snippet, and what each rendering must show for it.
struct SnippetCase {
  const char* name;
  std::u16string sentence, snippet;
  bool strict;
  const char* phrase;
  // The text report's source line after "source: "; nullptr: no such line.
  const char* source;
  const char* html;  // a fragment of the HTML report
  // found: the snippet holds the sentence within the allowed edits. verbatim: it holds it exactly.
  bool found, verbatim;
  // The edit count expected when found, and 0 otherwise.
  int edits;
  int start, end;  // the span, UTF-16 units
  // The number of edit operations the JSON match lists.
  size_t ops;
};

// One document holding the one sentence, copied per bing.
Report OneCopied(const SnippetCase& c) {
  Report r;
  r.engines = {"bing"};
  // strict makes punctuation count in the comparison.
  r.strict = c.strict;
  DocumentReport d;
  d.path = "a.txt";
  d.text = c.sentence;
  d.sentences.push_back(Make(d.text, c.sentence, {kHit}, "http://x.example/1"));
  d.sentences[0].snippet = c.snippet;
  // exact is only set when there is a snippet, and is true only when the snippet holds the
  // sentence unchanged. Without a snippet the JSON leaves the key out.
  if (!c.snippet.empty()) d.sentences[0].exact = c.snippet.find(c.sentence) != std::u16string::npos;
  r.documents = {d};
  return r;
}

TEST(ReportTest, EachCopiedSentenceShowsItsSnippetWithTheSpanAndEditsMarked) {
  // 60 characters on each side of the sentence, so the snippet is cut to 29 on each side with
  // ellipses. The span starts after 60 x's and a space, at 61, and ends 21 units later at 82.
  const std::u16string far(60, u'x');
  const SnippetCase cases[] = {
      {"verbatim", u"quick brown fox jumps", u"see the quick brown fox jumps over", false, "copied verbatim",
       "\"see the [[quick brown fox jumps]] over\"", "see the <mark class=\"span\">quick brown fox jumps</mark> over",
       true, true, 0, 8, 29, 0},
      {"near match", u"the quick brown fox jumps", u"see the quack brown fx jumps over", false, "copied, 2 edits",
       "\"see [[the qu{-a-}{+i+}ck brown f{+o+}x jumps]] over\"",
       "<mark class=\"span\">the qu<del title=\"only in the source\">a</del><ins title=\"only in the sentence\">i</ins>"
       "ck brown f<ins title=\"only in the sentence\">o</ins>x jumps</mark> over",
       true, false, 2, 4, 28, 2},
      {"one edit is singular", u"活字印刷并不是一夜之间改变世界的发明", u"据说活字印刷并不是一夜之间改变了世界的发明。", false,
       "copied, 1 edit", "\"据说[[活字印刷并不是一夜之间改变{-了-}世界的发明]]。\"",
       "<mark class=\"span\">活字印刷并不是一夜之间改变<del title=\"only in the source\">了</del>世界的发明</mark>", true,
       false, 1, 2, 21, 1},
      // Punctuation is not compared and stays out of the span's ends.
      {"CJK without punctuation", u"今天天气很好，适合出门。", u"据说：今天天气很好适合出门散步。", false,
       "copied, 0 edits (only spaces or punctuation differ)", "\"据说：[[今天天气很好适合出门]]散步。\"",
       "据说：<mark class=\"span\">今天天气很好适合出门</mark>散步。", true, false, 0, 3, 13, 0},
      {"strict counts punctuation", u"Hello, world again and again", u"He said Hello world again and again!", true,
       "copied, 1 edit", "\"He said [[Hello{+,+} world again and again]]!\"",
       "<mark class=\"span\">Hello<ins title=\"only in the sentence\">,</ins> world again and again</mark>!", true,
       false, 1, 8, 35, 1},
      {"not strict ignores it", u"Hello, world again and again", u"He said Hello world again and again!", false,
       "copied, 0 edits (only spaces or punctuation differ)", "\"He said [[Hello world again and again]]!\"",
       "<mark class=\"span\">Hello world again and again</mark>!", true, false, 0, 8, 35, 0},
      // Changing one half of a pair shows whole characters on both sides.
      {"surrogate pair", u"smile \U0001F600 at everyone here", u"we smile \U0001F601 at everyone here", true,
       "copied, 1 edit", "\"we [[smile {-\U0001F601-}{+\U0001F600+} at everyone here]]\"",
       "<del title=\"only in the source\">\U0001F601</del><ins title=\"only in the sentence\">\U0001F600</ins>", true,
       false, 1, 3, 28, 1},
      {"long snippet cut around the span", u"quick brown fox jumps", far + u" quick brown fox jumps " + far, false,
       "copied verbatim", "\"…xxxxxxxxxxxxxxxxxxxxxxxxxxxxx [[quick brown fox jumps]] xxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\"",
       "<mark class=\"span\">quick brown fox jumps</mark>", true, true, 0, 61, 82, 0},
      {"missing snippet", u"quick brown fox jumps", u"", false, "copied (the engine gave no snippet to compare)",
       nullptr, "<div class=\"snippet none\">no snippet</div>", false, false, 0, 0, 0, 0},
      {"snippet without the sentence", u"quick brown fox jumps", u"an unrelated passage about something else", false,
       "copied (the snippet does not hold the sentence within 8 edits)",
       "\"an unrelated passage about something else\"",
       "<div class=\"snippet\">an unrelated passage about something else</div>", false, false, 0, 0, 0, 0},
      {"snippet holding markup", u"quick brown fox jumps", u"<script>alert(1)</script> quick brown fox jumps & more",
       false, "copied verbatim", "\"<script>alert(1)</script> [[quick brown fox jumps]] & more\"",
       "&lt;script&gt;alert(1)&lt;/script&gt; <mark class=\"span\">quick brown fox jumps</mark> &amp; more", true,
       true, 0, 26, 47, 0},
  };
  for (const SnippetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Report r = OneCopied(c);
    const std::string text = RenderText(r);
    // The verdict phrase comes first on the line, then the engine and URL.
    EXPECT_NE(text.find("        " + std::string(c.phrase) + ", via bing: http://x.example/1\n"), std::string::npos)
        << text;
    if (c.source) {
      EXPECT_NE(text.find("        source: " + std::string(c.source) + "\n"), std::string::npos) << text;
    } else {
      // Without a snippet there is no source line at all.
      EXPECT_EQ(text.find("source:"), std::string::npos) << text;
    }

    const std::string html = RenderHtml(r);
    EXPECT_NE(html.find(c.html), std::string::npos) << html;
    EXPECT_NE(html.find(std::string(">").append(c.phrase).append("</div>")), std::string::npos);
    // Markup in a snippet must never reach the HTML unescaped.
    EXPECT_EQ(html.find("<script"), std::string::npos);

    const auto j = nlohmann::json::parse(RenderJson(r));
    const auto& sentence = j["documents"][0]["sentences"][0];
    // The keys hosts already read stay as they were.
    EXPECT_EQ(sentence["snippet"], U16ToUtf8(c.snippet));
    // exact is present only when a snippet was given, as set in OneCopied.
    EXPECT_EQ(sentence.contains("exact"), !c.snippet.empty());
    if (!c.snippet.empty()) {
      EXPECT_EQ(sentence["exact"], c.verbatim);
    }
    const auto& m = sentence["match"];
    EXPECT_EQ(m["found"], c.found);
    EXPECT_EQ(m["verbatim"], c.verbatim);
    EXPECT_EQ(m["text"], c.phrase);
    EXPECT_EQ(m["snippet"], U16ToUtf8(c.snippet));
    // ops counts the individual edits. For example, "qu{-a-}{+i+}ck" is one replace and the
    // inserted "o" is another.
    EXPECT_EQ(m["ops"].size(), c.ops);
    // A snippet that does not hold the sentence has no span or edit count; both are null rather
    // than 0.
    if (c.found) {
      EXPECT_EQ(m["edits"], c.edits);
      EXPECT_EQ(m["span"], nlohmann::json({c.start, c.end}));
    } else {
      EXPECT_TRUE(m["edits"].is_null());
      EXPECT_TRUE(m["span"].is_null());
    }
  }
}

TEST(ReportTest, JsonNamesEachEditWithItsPlaceInSnippetAndSentence) {
  const SnippetCase c{"", u"the quick brown fox jumps", u"see the quack brown fx jumps over", false, "", nullptr, "",
                      true, false, 2, 4, 28, 2};
  const auto j = nlohmann::json::parse(RenderJson(OneCopied(c)));
  const nlohmann::json ops = {
      {{"op", "replace"}, {"at", 10}, {"sentence_at", 6}, {"source", "a"}, {"sentence", "i"}},
      {{"op", "insert"}, {"at", 21}, {"sentence_at", 17}, {"sentence", "o"}},
  };
  EXPECT_EQ(j["documents"][0]["sentences"][0]["match"]["ops"], ops);
  // Original and not-checked sentences carry no match.
  const auto sample = nlohmann::json::parse(RenderJson(Sample()));
  EXPECT_TRUE(sample["documents"][0]["sentences"][0].contains("match"));
  EXPECT_FALSE(sample["documents"][0]["sentences"][2].contains("match"));
  EXPECT_FALSE(sample["documents"][0]["sentences"][3].contains("match"));
}

TEST(ReportTest, HtmlMarksWhatOnlyTheSentenceHasOnItsSide) {
  const struct {
    SnippetCase c;
    const char* sentenceSide;
  } cases[] = {
      {{"", u"the quick brown fox jumps", u"see the quack brown fx jumps over", false, "", nullptr, "", true, false, 2,
        4, 28, 2},
       ">the qu<ins title=\"not in the source\">i</ins>ck brown f<ins title=\"not in the source\">o</ins>x jumps</a>"},
      // A deletion leaves the sentence unmarked.
      {{"", u"活字印刷并不是一夜之间改变世界的发明", u"据说活字印刷并不是一夜之间改变了世界的发明。", false, "", nullptr, "",
        true, false, 1, 2, 21, 1},
       ">活字印刷并不是一夜之间改变世界的发明</a>"},
      {{"", u"smile \U0001F600 at everyone here", u"we smile \U0001F601 at everyone here", true, "", nullptr, "",
        true, false, 1, 3, 28, 1},
       ">smile <ins title=\"not in the source\">\U0001F600</ins> at everyone here</a>"},
  };
  for (const auto& k : cases) {
    const std::string html = RenderHtml(OneCopied(k.c));
    // On the sentence's side, only what the source lacks is marked: an insert or the sentence half
    // of a replace. A deletion leaves the sentence unmarked, and a changed emoji is marked whole.
    EXPECT_NE(html.find(k.sentenceSide), std::string::npos) << k.sentenceSide << "\n" << html;
  }
}

TEST(ReportTest, TextReportKeepsASnippetsControlCharactersOffTheTerminal) {
  const SnippetCase c{"", u"quick brown fox jumps", u"\x1b[2Jquick brown fox jumps\r\n", false, "", nullptr, "",
                      true, true, 0, 4, 25, 0};
  const std::string text = RenderText(OneCopied(c));
  // The escape character and carriage return from the snippet must not reach a terminal.
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Each control character shows as a space: ESC before "[2J", and "\r\n" as two spaces.
  EXPECT_NE(text.find("source: \" [2J[[quick brown fox jumps]]  \""), std::string::npos) << text;
}

// ---- result records ----------------------------------------------------------

class ApplyResultTest : public ::testing::Test {
 protected:
  ApplyResultTest() : record(new TZQECheckResult) {
    // The record is zeroed so every length, code and time starts at 0. Each test then sets only
    // the fields it checks.
    std::memset(record.get(), 0, sizeof *record);
    // The sentence "句子" is what the snippet in FoundCopiesTheFindings is searched for.
    s.sentence.text = u"句子";
  }
  void SetText(ZQEChar* field, int32_t& len, std::u16string_view text) {
    // The copy does not check the field's size, so each text passed here must be shorter than its
    // field.
    std::copy(text.begin(), text.end(), field);
    len = static_cast<int32_t>(text.size());
  }
  std::unique_ptr<TZQECheckResult> record;
  SentenceResult s;
};

TEST_F(ApplyResultTest, FoundCopiesTheFindings) {
  const std::u16string_view name = u"bing";
  // The engine name is copied without a length. The rest of SEName stays zero from the
  // constructor.
  std::copy(name.begin(), name.end(), record->SEName);
  SetText(record->CheckUrl, record->CheckUrlLen, u"http://a/");
  SetText(record->CheckShortURL, record->CheckShortURLLen, u"a/");
  SetText(record->CheckRemark, record->CheckRemarkLen, u"前后句子都在");
  record->MatchMSecs = 7;
  record->TotalMSecs = 12;
  // The first argument marks the sentence as found, which gives a hit whatever the error code
  // holds.
  EXPECT_EQ(ReadAnswer(true, *record, 0, false).outcome, Outcome::kHit);
  TakeFindings(*record, s);
  EXPECT_EQ(s.engine, "bing");
  EXPECT_EQ(s.url, u"http://a/");
  EXPECT_EQ(s.displayUrl, u"a/");
  EXPECT_EQ(s.snippet, u"前后句子都在");
  // exact is true because the snippet "前后句子都在" holds the sentence "句子" unchanged.
  EXPECT_EQ(s.exact, true);
  EXPECT_EQ(s.matchMs, 7);
}

TEST_F(ApplyResultTest, LengthsBeyondTheFieldAreCut) {
  std::fill(std::begin(record->CheckUrl), std::end(record->CheckUrl), u'x');
  // A length far past the field is cut to the field. All 4097 units of CheckUrl are taken, none
  // beyond.
  record->CheckUrlLen = 100000;
  // A negative length gives an empty display URL, not an error.
  record->CheckShortURLLen = -5;
  TakeFindings(*record, s);
  EXPECT_EQ(s.url.size(), 4097u);
  EXPECT_TRUE(s.displayUrl.empty());
  // No snippet text, so exact stays unset.
  EXPECT_FALSE(s.exact.has_value());
}

TEST_F(ApplyResultTest, EachErrorCodeByteIsOneEnginesAnswer) {
  struct Case {
    uint8_t byte;
    bool cancelled;
    Outcome expected;
  };
  const Case cases[] = {
      {1, false, Outcome::kNoHit},
      {251, false, Outcome::kBlocked},
      {250, false, Outcome::kNotRecognised},
      {253, false, Outcome::kFetchError},
      {252, false, Outcome::kFetchError},
      {254, false, Outcome::kCancelled},
      {255, false, Outcome::kFetchError},  // a one-engine call always has an answer; this one is broken
      {7, false, Outcome::kFetchError},
      // After Ctrl-C, "not found" may only mean "stopped looking".
      {1, true, Outcome::kCancelled},
      {251, true, Outcome::kCancelled},
  };
  for (const auto& c : cases) {
    record->TotalMSecs = 3;
    record->ErrorCode = c.byte;
    // The answer keeps the byte as its error code. The outcome comes from the byte, unless the run
    // was cancelled.
    const EngineAnswer a = ReadAnswer(false, *record, 0, c.cancelled);
    // With cancelled set, a not-found answer of any kind becomes cancelled, since the engine may
    // simply have stopped.
    EXPECT_EQ(a.outcome, c.expected) << int(c.byte) << (c.cancelled ? " cancelled" : "");
    EXPECT_EQ(a.errorCode, c.byte) << int(c.byte);
  }
  // A hit is a hit even when Ctrl-C came meanwhile.
  record->ErrorCode = 0;
  // A found sentence stays a hit even when cancellation came meanwhile.
  EXPECT_EQ(ReadAnswer(true, *record, 0, true).outcome, Outcome::kHit);
}

TEST_F(ApplyResultTest, ARefusedCallIsAFetchErrorWithItsLastErrorValue) {
  record->TotalMSecs = -1;  // the host's mark: the engine never took the call
  // The last-error value passed in is recorded only for a refused call. The answer's code becomes
  // -1, not the record's ErrorCode.
  const EngineAnswer a = ReadAnswer(false, *record, 87, false);
  EXPECT_EQ(a.outcome, Outcome::kFetchError);
  EXPECT_EQ(a.errorCode, -1);
  EXPECT_EQ(a.lastError, 87u);
  // The coverage line spells out that the engine refused the call and gives the last-error value.
  EXPECT_EQ(CoverageLine({a}, {"bing"}), "no engine answered; bing fetch error (refused by the engine, last-error "
                                          "value 87)");
}

}  // namespace
}  // namespace zqe::cli
