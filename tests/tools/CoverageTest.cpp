// What a sentence's engine answers add up to, and how the report words
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/Coverage.h"

namespace zqe::cli {
namespace {

using O = Outcome;

// Wraps each outcome in an EngineAnswer with no other fields given, so the answers differ only by
// outcome.
std::vector<EngineAnswer> Answers(std::initializer_list<Outcome> outcomes) {
  std::vector<EngineAnswer> v;
  for (Outcome o : outcomes) v.push_back(EngineAnswer{o});
  return v;
}

// One expectation: an ordered list of engine outcomes and the verdict VerdictOf must give for it.
struct VerdictCase {
  std::vector<Outcome> outcomes;
  Verdict expected;
};

const VerdictCase kVerdictCases[] = {
    {{}, Verdict::kNotChecked},
    // One engine, each answer.
    {{O::kHit}, Verdict::kCopied},
    {{O::kNoHit}, Verdict::kOriginal},
    {{O::kBlocked}, Verdict::kNotChecked},
    {{O::kNotRecognised}, Verdict::kNotChecked},
    {{O::kFetchError}, Verdict::kNotChecked},
    {{O::kTimedOut}, Verdict::kNotChecked},
    {{O::kCancelled}, Verdict::kNotChecked},
    {{O::kNotAsked}, Verdict::kNotChecked},
    // Engines spared by an earlier answer do not change it.
    {{O::kHit, O::kNotAsked, O::kNotAsked}, Verdict::kCopied},
    {{O::kNoHit, O::kNoHit, O::kNotAsked}, Verdict::kOriginal},
    // A hit wins over everything, a "no hit" over every failure.
    {{O::kHit, O::kNoHit}, Verdict::kCopied},
    {{O::kNoHit, O::kNoHit, O::kHit}, Verdict::kCopied},
    {{O::kBlocked, O::kTimedOut, O::kHit}, Verdict::kCopied},
    {{O::kCancelled, O::kHit}, Verdict::kCopied},
    {{O::kNoHit, O::kBlocked}, Verdict::kOriginal},
    {{O::kTimedOut, O::kNoHit}, Verdict::kOriginal},
    {{O::kNotRecognised, O::kFetchError, O::kNoHit, O::kCancelled}, Verdict::kOriginal},
    {{O::kBlocked, O::kBlocked, O::kNoHit, O::kTimedOut, O::kTimedOut}, Verdict::kOriginal},
    // Every engine failed, however: nobody looked.
    {{O::kBlocked, O::kTimedOut}, Verdict::kNotChecked},
    {{O::kFetchError, O::kFetchError, O::kFetchError}, Verdict::kNotChecked},
    {{O::kBlocked, O::kNotRecognised, O::kFetchError, O::kTimedOut, O::kCancelled}, Verdict::kNotChecked},
};

// Checks each case in its listed order, then in every cyclic shift of that order.
TEST(CoverageTest, VerdictPerCombinationOfAnswers) {
  for (const auto& c : kVerdictCases) {
    std::vector<EngineAnswer> answers;
    for (Outcome o : c.outcomes) answers.push_back(EngineAnswer{o});
    std::string label;
    // The label lists the outcome names, each followed by a comma, so a failing case can be
    // identified in the output. The empty case gets an empty label.
    for (Outcome o : c.outcomes) label += std::string(OutcomeName(o)) + ",";
    // Compares verdict names rather than enum values, so a mismatch prints readable words.
    EXPECT_EQ(VerdictName(VerdictOf(answers)), std::string(VerdictName(c.expected))) << label;
    // Which engine said what does not matter, only what was said.
    for (size_t r = 1; r < answers.size(); ++r) {
      std::rotate(answers.begin(), answers.begin() + 1, answers.end());
      EXPECT_EQ(VerdictOf(answers), c.expected) << label << " rotated " << r;
    }
  }
}

// Of the eight answers below, one hit and two no-hits make 3. Every failure kind is passed over.
TEST(CoverageTest, AnsweredCountsHitsAndNoHitsOnly) {
  EXPECT_EQ(AnsweredCount({}), 0u);
  EXPECT_EQ(AnsweredCount(Answers({O::kHit, O::kNoHit, O::kBlocked, O::kNotRecognised, O::kFetchError,
                                   O::kTimedOut, O::kCancelled, O::kNoHit})),
            3u);
}

TEST(CoverageTest, CoverageLines) {
  // Names match answers by position: answer i is reported under five[i]. The two-answer cases use
  // only "baidu" and "sougou".
  const std::vector<std::string> five = {"baidu", "sougou", "bing", "360so", "google"};
  struct Case {
    std::vector<EngineAnswer> answers;
    const char* expected;
  };
  // The expected wording puts hits first, named in engine order. Next comes "no hit on N of M",
  // where M counts every answer, including not-asked ones. Then each failure follows by engine
  // name, and not-asked engines are grouped last. The no-hit clause is left out when no engine
  // gave a no-hit, and the whole line becomes "no engine answered" when none gave a hit or a
  // no-hit. A fetch error's second field chooses the parenthesised reason.
  const Case cases[] = {
      {Answers({O::kNoHit, O::kNoHit, O::kBlocked, O::kNoHit, O::kTimedOut}),
       "no hit on 3 of 5 engines; bing blocked; google timed out"},
      {Answers({O::kNoHit, O::kNoHit, O::kNoHit, O::kNoHit, O::kNoHit}), "no hit on 5 of 5 engines"},
      {Answers({O::kNoHit, O::kHit, O::kHit, O::kNotRecognised, O::kCancelled}),
       "hit on sougou, bing; no hit on 1 of 5 engines; 360so not recognised; google cancelled"},
      {Answers({O::kHit, O::kTimedOut, O::kTimedOut, O::kTimedOut, O::kTimedOut}),
       "hit on baidu; sougou timed out; bing timed out; 360so timed out; google timed out"},
      {Answers({O::kBlocked, O::kTimedOut, O::kTimedOut, O::kCancelled, O::kCancelled}),
       "no engine answered; baidu blocked; sougou timed out; bing timed out; 360so cancelled; google cancelled"},
      {{EngineAnswer{O::kFetchError, 252}, EngineAnswer{O::kNoHit, 1}},
       "no hit on 1 of 2 engines; baidu fetch error (the result page could not be parsed)"},
      {Answers({O::kNotAsked, O::kHit, O::kNotAsked, O::kBlocked, O::kNotAsked}),
       "hit on sougou; 360so blocked; not asked: baidu, bing, google"},
      {Answers({O::kNoHit, O::kNoHit, O::kNotAsked, O::kNotAsked, O::kNotAsked}),
       "no hit on 2 of 5 engines; not asked: bing, 360so, google"},
      {{EngineAnswer{O::kFetchError, kWorkerLost}, EngineAnswer{O::kNoHit, 1}},
       "no hit on 1 of 2 engines; baidu fetch error (the engine's worker process ended before it answered)"},
      {{}, "no engine asked"},
  };
  for (const auto& c : cases) EXPECT_EQ(CoverageLine(c.answers, five), c.expected);
  // With one engine in total, the noun stays singular: "engine", not "engines".
  EXPECT_EQ(CoverageLine(Answers({O::kNoHit}), {"bing"}), "no hit on 1 of 1 engine");
}

TEST(CoverageTest, OutcomeNamesAreDistinctAndJsonKeysHaveNoSpaces) {
  // Each pair with a < b is compared once, so every outcome's name and key is checked against
  // every other outcome's. Each key is also checked for spaces exactly once.
  for (size_t a = 0; a < kAllOutcomes.size(); ++a) {
    const std::string key = OutcomeJsonKey(kAllOutcomes[a]);
    EXPECT_EQ(key.find(' '), std::string::npos) << key;
    for (size_t b = a + 1; b < kAllOutcomes.size(); ++b) {
      EXPECT_NE(std::string(OutcomeName(kAllOutcomes[a])), OutcomeName(kAllOutcomes[b]));
      EXPECT_NE(key, OutcomeJsonKey(kAllOutcomes[b]));
    }
  }
}

}  // namespace
}  // namespace zqe::cli
