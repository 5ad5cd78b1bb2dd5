// One engine's checks, made where the run wants them: in a worker process
// of the engine's own (the library serialises fetches per process, so
// engines only run side by side in processes of their own), or in this
// process when no worker can be started.
//
// The worker is zqe itself, started with the hidden "check-worker"
// subcommand. It loads the library and InitZQE's the definition file as
// any host does, and talks over its standard input and output, one JSON
// object a line:
//   parent: {"op":"check","text":...,"filter":...,"strict":bool}
//           {"op":"cancel"}  (abort the running check)
//           end of input     (finish and exit)
//   worker: {"ready":true} or {"error":...} once, then one answer per
//           check: {"found","code","total","match","last_error","us",
//           "name","url","short","remark"}.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/EngineHost.h"

namespace zqe::platform {

class ChildProcess;
}

namespace zqe::cli {

// The engine's own link that a check left behind CheckUrl's terminator
// (asked for with ZQE_PARAMS_WANT_ENGINE_URL); empty when there is none.
std::u16string EngineUrlOf(const TZQECheckResult& r);
// Puts it there, as the library does, when it fits whole.
void SetEngineUrl(TZQECheckResult& r, const std::u16string& url);

// A worker's answer: the result record as the Check callback left it, or
// `lost` when the worker ended (or stopped answering) before it answered.
struct EngineReply {
  bool found = false;
  uint32_t lastError = 0;
  int64_t callUs = 0;
  bool lost = false;
  std::unique_ptr<TZQECheckResult> record;  // 25 KB: not on a stack
};

class EngineChannel {
 public:
  virtual ~EngineChannel() = default;
  // One check; blocks until the answer.
  virtual EngineReply Check(const std::u16string& text, const std::u16string& filter, bool strict) = 0;
  // From any thread: abort the running check (it answers "aborted").
  virtual void Cancel() = 0;
  // Whether the checks run in a process of their own.
  virtual bool Separate() const = 0;
};

// The engine's checks in this process, through `host`.
std::unique_ptr<EngineChannel> InProcessChannel(const EngineHost& host, const TZQSEDef& def);

// The engine's checks in a worker process: `command` starts zqe as a
// worker for that engine. Null (with `error`) when the first worker cannot
// be started. A worker that dies is started again for the next check, up
// to a few times; after that every check answers `lost`.
// `answerTimeoutMs`: a worker that has not answered by then is taken for
// hung, killed, and its check is lost.
std::unique_ptr<EngineChannel> WorkerChannel(std::vector<std::string> command, int64_t answerTimeoutMs,
                                             std::string& error);

// The worker's side: the "check-worker" subcommand. Exit code.
int RunEngineWorker(const std::string& library, const std::string& config, const std::string& engine);

}  // namespace zqe::cli
