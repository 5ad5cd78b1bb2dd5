/*
 * Turns one sentence's per-engine answers into a verdict and a report line. VerdictOf reduces the
 * answers to copied, original or not checked, with any hit taking precedence. CoverageLine builds
 * one semicolon-separated line: first the hits, then the "no hit" count, then each engine that
 * failed, then the engines not asked, grouped into one part. It uses OutcomeName for the wording,
 * and DescribeErrorCode to explain fetch errors.
 */
#include "host/Coverage.h"

namespace zqe::cli {

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kHit: return "hit";
    case Outcome::kNoHit: return "no hit";
    case Outcome::kBlocked: return "blocked";
    case Outcome::kNotRecognised: return "not recognised";
    case Outcome::kFetchError: return "fetch error";
    case Outcome::kTimedOut: return "timed out";
    case Outcome::kCancelled: return "cancelled";
    case Outcome::kNotAsked: return "not asked";
  }
  // Reached only when `o` holds a value that no case names, such as an integer cast to Outcome.
  return "?";
}

const char* OutcomeJsonKey(Outcome o) {
  switch (o) {
    case Outcome::kHit: return "hit";
    case Outcome::kNoHit: return "no_hit";
    case Outcome::kBlocked: return "blocked";
    case Outcome::kNotRecognised: return "not_recognised";
    case Outcome::kFetchError: return "fetch_error";
    case Outcome::kTimedOut: return "timed_out";
    case Outcome::kCancelled: return "cancelled";
    case Outcome::kNotAsked: return "not_asked";
  }
  return "?";
}

const char* VerdictName(Verdict v) {
  switch (v) {
    case Verdict::kCopied: return "copied";
    case Verdict::kOriginal: return "original";
    case Verdict::kNotChecked: return "not checked";
  }
  return "?";
}

// Returns at the first hit, so answers after it do not matter. For example, {blocked, no hit}
// gives original; {timed out, cancelled} or an empty vector gives not checked.
Verdict VerdictOf(const std::vector<EngineAnswer>& answers) {
  bool looked = false;
  for (const auto& a : answers) {
    if (a.outcome == Outcome::kHit) return Verdict::kCopied;
    if (a.outcome == Outcome::kNoHit) looked = true;
  }
  return looked ? Verdict::kOriginal : Verdict::kNotChecked;
}

size_t AnsweredCount(const std::vector<EngineAnswer>& answers) {
  size_t n = 0;
  // The bool adds 1 or 0.
  for (const auto& a : answers) n += a.outcome == Outcome::kHit || a.outcome == Outcome::kNoHit;
  return n;
}

std::string DescribeErrorCode(int code) {
  switch (code) {
    case 0: return "found";
    case 1: return "not found";
    case 255: return "no engine answered";
    case 254: return "aborted";
    case 253: return "the result page could not be fetched or had no body";
    case 252: return "the result page could not be parsed";
    case 251: return "the engine answered with a verification or block page";
    case 250: return "the result page was not recognised";
    case -1: return "not checked";
    case kWorkerLost: return "the engine's worker process ended before it answered";
    // Any other code is shown as a number, e.g. 7 gives "engine code 7".
    default: return "engine code " + std::to_string(code);
  }
}

std::string CoverageLine(const std::vector<EngineAnswer>& answers, const std::vector<std::string>& engines) {
  if (answers.empty()) return "no engine asked";
  // Answers beyond the name list get a 1-based placeholder: index 2 becomes "engine 3".
  auto name = [&](size_t i) { return i < engines.size() ? engines[i] : "engine " + std::to_string(i + 1); };
  std::string hits, line;
  size_t noHits = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].outcome == Outcome::kHit) hits += (hits.empty() ? "" : ", ") + name(i);
    if (answers[i].outcome == Outcome::kNoHit) ++noHits;
  }
  auto add = [&line](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
  if (!hits.empty()) add("hit on " + hits);
  // With answers {hit, no hit, blocked} and names {a, b, c}, this yields "hit on a; no hit on 1 of
  // 3 engines; c blocked". With no hit and no "no hit", it yields "no engine answered".
  if (noHits > 0 || hits.empty()) {
    if (noHits == 0) add("no engine answered");
    else add("no hit on " + std::to_string(noHits) + " of " + std::to_string(answers.size()) + " engine" +
             (answers.size() == 1 ? "" : "s"));
  }
  std::string notAsked;
  for (size_t i = 0; i < answers.size(); ++i) {
    const EngineAnswer& a = answers[i];
    if (a.outcome == Outcome::kHit || a.outcome == Outcome::kNoHit) continue;
    // Engines spared once the verdict was known: one part for all.
    if (a.outcome == Outcome::kNotAsked) {
      notAsked += (notAsked.empty() ? "" : ", ") + name(i);
      continue;
    }
    std::string part = name(i) + " " + OutcomeName(a.outcome);
    // A fetch error has several causes; the others say all in their name.
    if (a.outcome == Outcome::kFetchError) {
      // Codes of 0 or more, and kWorkerLost, come from the result record. Any other negative code
      // means the call was refused, and lastError is appended only when it is non-zero.
      if (a.errorCode >= 0 || a.errorCode == kWorkerLost) part += " (" + DescribeErrorCode(a.errorCode) + ")";
      else part += " (refused by the engine" +
                   (a.lastError ? ", last-error value " + std::to_string(a.lastError) : std::string()) + ")";
    }
    add(part);
  }
  // Added last, so the spared engines close the line.
  if (!notAsked.empty()) add("not asked: " + notAsked);
  return line;
}

}  // namespace zqe::cli
