// Checks the sentences of a set of documents through the engine library:
// each engine at its own pace, side by side (a worker process per engine),
// each sentence asking its likely engines first and no more engines than
// its verdict needs; answers from an answer cache where it has them;
// progress on standard error; Ctrl-C honoured.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/AnswerCache.h"
#include "host/EngineHost.h"
#include "host/Report.h"

namespace zqe::cli {

struct EnginePace {
  int intervalMs = 1000;     // between the starts of two queries
  int restSeconds = 600;     // after a block page; 0: none
};

struct RunSettings {
  std::vector<size_t> engines;  // indexes into EngineHost::Definitions()
  bool strict = false;
  std::u16string filter;
  int threads = 1;       // kept for the report; the engines set the pace now
  bool progress = true;  // on standard error
  // Per sentence: the time its engines may spend on it, summed over the
  // engines asked. An engine whose answer takes longer than what is left
  // timed out, and so have those after it.
  int budgetMs = 3000;
  // "No hit" answers that make a sentence original; 0: every selected
  // engine's (a sentence also ends when no engine is left to ask).
  int confirm = 0;
  // Ask every engine about every sentence, hits or not.
  bool allEngines = false;
  // One per selected engine.
  std::vector<EnginePace> pace;
  // The command that starts zqe as a worker, without the engine name;
  // empty: every engine in this process.
  std::vector<std::string> workerCommand;
  AnswerCache* cache = nullptr;
  bool refresh = false;  // ask again; store the new answers
  int64_t cacheMaxAgeSeconds = 7 * 86400;
  std::vector<std::string> cacheKeys;  // per selected engine: CacheKey::engine
};

// The sentences to check are in place in `report.documents`; Run fills in
// every engine's answer (or "not asked"), the verdict and the first hit's
// findings.
//
// Scheduling: a sentence is with at most one engine at a time (all of them
// at once with allEngines), so that a hit spares the others. An engine that
// is free takes the first sentence that waits for it: one whose next
// engines to ask are of its tier (see EngineOrder.h). A sentence is done at
// its first hit, at its confirm-th "no hit", when its budget is spent, or
// when no engine is left; the engines it did not ask are "not asked".
class CheckRun {
 public:
  CheckRun(const EngineHost& host, RunSettings settings);
  ~CheckRun();

  // Blocks until every sentence is checked or Cancel was called and the
  // running checks have returned. Sets report.interrupted, elapsedMs,
  // libraryMs and the query counts.
  void Run(Report& report);

  // From any thread (the Ctrl-C handler): no new query starts, and the
  // running ones are told to abort.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

 private:
  struct State;
  const EngineHost& host_;
  RunSettings settings_;
  std::vector<TZQSEDef> selected_;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<State> state_;
};

// One engine's answer, from a finished one-engine Check call. `cancelled`:
// the host cancelled meanwhile, so "no hit" may only mean "stopped
// looking".
EngineAnswer ReadAnswer(bool found, const TZQECheckResult& result, uint32_t lastError, bool cancelled);

// Copies a hit's findings into the sentence.
void TakeFindings(const TZQECheckResult& result, SentenceResult& out);

}  // namespace zqe::cli
