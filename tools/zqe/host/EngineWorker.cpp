/*
 * Runs one engine's checks in one of two ways: directly through an EngineHost, or in a child
 * process that reads and writes one JSON object per line. This file also holds that child's own
 * side. On the parent side, Worker::Check sends a check line, waits for the first reply line that
 * carries "found", and rebuilds the result record from it with ReplyFrom; InProcess calls the host
 * directly and fills the record in place. On the worker side, RunEngineWorker reads standard
 * input, runs each check on a thread of its own and writes ReplyJson's object to standard output.
 * The engine's own link travels in CheckUrl after its terminator, so both directions go through
 * EngineUrlOf and SetEngineUrl.
 */
#include "host/EngineWorker.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/FieldText.h"
#include "platform/HostSupport.h"
#include "platform/Text.h"

namespace zqe::cli {

namespace {

using nlohmann::json;

// Compact, on one line as the protocol needs, with invalid UTF-8 replaced by U+FFFD instead of
// throwing, so text from a result page can always be sent.
std::string Dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

template <size_t N>
int32_t PutField(ZQEChar (&field)[N], const std::u16string& text) {
  // Copies at most N-1 units and always terminates, so a longer text is cut without notice; the
  // return value is the count written, e.g. N = 4 and "abcdef" give "abc" and 3.
  const size_t n = std::min(text.size(), N - 1);
  for (size_t i = 0; i < n; ++i) field[i] = static_cast<ZQEChar>(text[i]);
  field[n] = 0;
  return static_cast<int32_t>(n);
}

template <size_t N>
std::u16string GetField(const ZQEChar (&field)[N], int32_t len) {
  // A negative length counts as zero and a longer one is capped at N-1; the copy also stops at the
  // first zero unit, whichever comes first.
  size_t n = len < 0 ? 0 : std::min(static_cast<size_t>(len), N - 1);
  size_t z = 0;
  while (z < n && field[z] != 0) ++z;
  return std::u16string(reinterpret_cast<const char16_t*>(field), z);
}

}  // namespace

std::u16string EngineUrlOf(const TZQECheckResult& r) {
  constexpr size_t cap = sizeof(r.CheckUrl) / sizeof(r.CheckUrl[0]);
  // A negative length, or no room left after CheckUrl's terminator, means there is no engine link
  // to read.
  if (r.CheckUrlLen < 0 || static_cast<size_t>(r.CheckUrlLen) + 1 >= cap) return {};
  // The engine link begins just past CheckUrl's own terminator: with CheckUrlLen 3 it starts at
  // unit 4.
  const size_t from = static_cast<size_t>(r.CheckUrlLen) + 1;
  size_t end = from;
  while (end < cap && r.CheckUrl[end] != 0) ++end;
  if (end == cap) return {};  // no terminator: not something the library wrote
  return std::u16string(reinterpret_cast<const char16_t*>(r.CheckUrl) + from, end - from);
}

void SetEngineUrl(TZQECheckResult& r, const std::u16string& url) {
  constexpr size_t cap = sizeof(r.CheckUrl) / sizeof(r.CheckUrl[0]);
  // Writes only after CheckUrl's terminator, so CheckUrlLen must already be set; a negative length
  // is taken as zero.
  const size_t from = static_cast<size_t>(std::max(r.CheckUrlLen, 0)) + 1;
  // An empty link, or one that would run past the field once its terminator is added, is dropped
  // whole and never cut.
  if (url.empty() || from + url.size() + 1 > cap) return;
  std::copy(url.begin(), url.end(), r.CheckUrl + from);
  r.CheckUrl[from + url.size()] = 0;
}

namespace {

json ReplyJson(bool found, uint32_t lastError, int64_t us, const TZQECheckResult& r) {
  // SEName is scanned for its terminator up to 127 units, then read through GetField, which caps
  // again at the field's size.
  size_t nameLen = 0;
  while (nameLen < 127 && r.SEName[nameLen] != 0) ++nameLen;
  return {{"found", found},
          {"code", r.ErrorCode},
          {"total", r.TotalMSecs},
          {"match", r.MatchMSecs},
          {"last_error", lastError},
          {"us", us},
          {"name", U16ToUtf8(GetField(r.SEName, static_cast<int32_t>(nameLen)))},
          {"url", U16ToUtf8(GetField(r.CheckUrl, r.CheckUrlLen))},
          {"engine_url", U16ToUtf8(EngineUrlOf(r))},
          {"short", U16ToUtf8(GetField(r.CheckShortURL, r.CheckShortURLLen))},
          {"remark", U16ToUtf8(GetField(r.CheckRemark, r.CheckRemarkLen))}};
}

EngineReply ReplyFrom(const json& j) {
  EngineReply reply;
  reply.record = std::make_unique<TZQECheckResult>();
  // Zeroing first makes every unit after the written text a terminator, so EngineUrlOf reads an
  // empty link when the worker sent none.
  std::memset(reply.record.get(), 0, sizeof(TZQECheckResult));
  TZQECheckResult& r = *reply.record;
  reply.found = j.value("found", false);
  reply.lastError = j.value("last_error", 0u);
  reply.callUs = j.value("us", int64_t{0});
  // Keys the worker left out keep these defaults: code 255, total -1, and empty text fields.
  r.ErrorCode = static_cast<uint8_t>(j.value("code", 255));
  r.TotalMSecs = j.value("total", int64_t{-1});
  r.MatchMSecs = j.value("match", int64_t{0});
  PutField(r.SEName, Utf8ToU16(j.value("name", std::string())));
  // CheckUrlLen must be set before SetEngineUrl, which places the engine link after this length.
  r.CheckUrlLen = PutField(r.CheckUrl, Utf8ToU16(j.value("url", std::string())));
  SetEngineUrl(r, Utf8ToU16(j.value("engine_url", std::string())));
  r.CheckShortURLLen = PutField(r.CheckShortURL, Utf8ToU16(j.value("short", std::string())));
  r.CheckRemarkLen = PutField(r.CheckRemark, Utf8ToU16(j.value("remark", std::string())));
  return reply;
}

EngineReply Lost() {
  // A lost reply carries no record: record stays null and must not be read when `lost` is set.
  EngineReply r;
  r.lost = true;
  return r;
}

class InProcess : public EngineChannel {
 public:
  InProcess(const EngineHost& host, const TZQSEDef& def) : host_(host), def_(def) {}
  EngineReply Check(const std::u16string& text, const std::u16string& filter, bool strict) override {
    // Asks one engine, strict or not, and asks the library for the engine's own link; callUs times
    // only the host's Check call.
    EngineReply reply;
    reply.record = std::make_unique<TZQECheckResult>();
    TZQECheckParams params{};
    params.SEDefs = &def_;
    params.SECount = 1;
    params.StrictMatch = strict ? 1 : 0;
    params.Reserved1 = ZQE_PARAMS_WANT_ENGINE_URL;
    const auto t0 = std::chrono::steady_clock::now();
    reply.found = host_.Check(text, filter, params, 0, *reply.record, reply.lastError);
    reply.callUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    return reply;
  }
  // host_ is held by reference, so the host must outlive this channel.
  void Cancel() override { host_.CancelAll(); }
  bool Separate() const override { return false; }

 private:
  const EngineHost& host_;
  TZQSEDef def_;
};

class Worker : public EngineChannel {
 public:
  Worker(std::vector<std::string> command, int64_t timeoutMs) : command_(std::move(command)), timeoutMs_(timeoutMs) {}
  ~Worker() override {
    // The lock is held for the whole wait, so Cancel cannot write to a child that is being closed.
    // Lines still arriving are read and discarded until the output closes or ReadLine gives up
    // after 5 s.
    std::lock_guard<std::mutex> lock(mutex_);
    if (child_) {
      // End of input: the worker finishes and exits, closing its output;
      // one that does not within a few seconds is killed.
      child_->CloseInput();
      std::string line;
      while (child_->ReadLine(line, 5000)) {
      }
      child_.reset();
    }
  }

  bool Start(std::string& error) {
    auto child = platform::ChildProcess::Start(command_, error, false, true);
    if (!child) return false;
    std::string line;
    // The worker's first line must come within 60 s; it tells whether the library and the engine
    // loaded.
    if (!child->ReadLine(line, 60000)) {
      error = "the worker for " + command_.back() + " did not start";
      return false;
    }
    // Parsed without exceptions: a line that is not JSON becomes a discarded value and is reported
    // as it stood.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.value("ready", false)) {
      error = j.is_object() && j.contains("error") ? j["error"].get<std::string>() : "the worker said: " + line;
      return false;
    }
    // child_ is set under the lock because Cancel may read it from another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    child_ = std::move(child);
    return true;
  }

  EngineReply Check(const std::u16string& text, const std::u16string& filter, bool strict) override {
    platform::ChildProcess* child = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      child = child_.get();
    }
    // Up to kMaxRestarts new workers may be started after the first. A worker that cannot start
    // ends the restarts at once, so every later check is lost without another try.
    if (!child) {
      // The last worker died: another, while restarts are left.
      if (restarts_ >= kMaxRestarts) return Lost();
      ++restarts_;
      std::string error;
      if (!Start(error)) {
        std::fprintf(stderr, "zqe: %s\n", error.c_str());
        restarts_ = kMaxRestarts;
        return Lost();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      child = child_.get();
    }
    const json request = {{"op", "check"}, {"text", U16ToUtf8(text)}, {"filter", U16ToUtf8(filter)}, {"strict", strict}};
    bool ok;
    {
      // The write takes the lock because Cancel may write a cancel line to the same pipe at the
      // same time.
      std::lock_guard<std::mutex> lock(mutex_);
      ok = child->WriteLine(Dump(request));
    }
    std::string line;
    json j;
    if (ok) {
      // Lines without "found" are skipped. Each read waits the full timeout again, so a worker
      // that keeps printing other lines is waited on longer than timeoutMs_.
      for (;;) {
        ok = child->ReadLine(line, static_cast<uint32_t>(timeoutMs_));
        if (!ok) break;
        j = json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("found")) break;
      }
    }
    if (!ok) {
      // Dead or hung: its check is lost; the next one starts another.
      std::unique_ptr<platform::ChildProcess> gone;
      {
        // child_ is cleared under the lock and the child is destroyed outside it, so a Cancel does
        // not wait on the kill.
        std::lock_guard<std::mutex> lock(mutex_);
        gone = std::move(child_);
      }
      gone.reset();  // kills it if it still runs
      return Lost();
    }
    return ReplyFrom(j);
  }

  void Cancel() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (child_) child_->WriteLine(Dump({{"op", "cancel"}}));
  }
  bool Separate() const override { return true; }

 private:
  static constexpr int kMaxRestarts = 3;
  std::vector<std::string> command_;
  int64_t timeoutMs_;
  int restarts_ = 0;  // the engine thread's only
  // Guards child_ (replaced when a worker dies) and writes to it; the
  // engine thread reads the answers without it.
  std::mutex mutex_;
  std::unique_ptr<platform::ChildProcess> child_;
};

}  // namespace

std::unique_ptr<EngineChannel> InProcessChannel(const EngineHost& host, const TZQSEDef& def) {
  return std::make_unique<InProcess>(host, def);
}

std::unique_ptr<EngineChannel> WorkerChannel(std::vector<std::string> command, int64_t answerTimeoutMs,
                                             std::string& error) {
  // The first worker starts here, so a command that cannot run is reported now and not at the
  // first check.
  auto w = std::make_unique<Worker>(std::move(command), answerTimeoutMs);
  if (!w->Start(error)) return nullptr;
  return w;
}

int RunEngineWorker(const std::string& library, const std::string& config, const std::string& engine) {
  // One lock for standard output, so lines from the check thread and the main thread never
  // interleave.
  std::mutex outMutex;
  auto say = [&outMutex](const json& j) {
    std::lock_guard<std::mutex> lock(outMutex);
    const std::string s = Dump(j) + "\n";
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  };
  std::unique_ptr<EngineHost> host;
  try {
    host = std::make_unique<EngineHost>(library, config);
  } catch (const std::exception& e) {
    say({{"error", e.what()}});
    return 2;
  }
  const TZQSEDef* def = nullptr;
  // Names compare ASCII case-insensitively; when several match, the last one wins.
  for (const auto& d : host->Definitions())
    if (SameTextAscii(FieldView(d.Name), Utf8ToU16(engine))) def = &d;
  if (!def) {
    say({{"error", "no engine named " + engine + " is loaded"}});
    return 2;
  }
  // Ctrl-C in a terminal reaches the whole process group: the running
  // check ends as "aborted", and the parent decides what comes next. A
  // second one ends the worker at once.
  auto interrupts = std::make_shared<std::atomic<int>>(0);
  EngineHost* h = host.get();
  platform::SetInterruptHandler([interrupts, h] {
    if (interrupts->fetch_add(1) > 0) std::_Exit(130);
    h->CancelAll();
  });
  say({{"ready", true}});

  // Test hook, for the tests of the parent's side only: with
  // ZQE_TEST_WORKER_EXIT_AFTER=N in its environment a worker answers N
  // checks and then dies without answering the next one, as a worker
  // killed in the middle of a check does, on every system alike.
  long exitAfter = -1;
  // strtol gives 0 for a value that is not a number, so such a worker dies at its first check.
  if (const char* v = std::getenv("ZQE_TEST_WORKER_EXIT_AFTER")) exitAfter = std::strtol(v, nullptr, 10);
  long checks = 0;

  // Checks run on a thread of their own so that a cancel line is read
  // while one runs; the parent sends one check at a time.
  std::thread running;
  std::string line;
  while (std::getline(std::cin, line)) {
    // Drops a CR, so lines from a parent that writes CRLF parse the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const json j = json::parse(line, nullptr, false);
    // Lines that are not objects, and unknown ops, are ignored.
    if (!j.is_object()) continue;
    const std::string op = j.value("op", "");
    if (op == "cancel") {
      host->CancelAll();
    } else if (op == "check") {
      // Joining the last check first keeps at most one check thread alive.
      if (running.joinable()) running.join();
      // With N = 2, checks 0 and 1 are answered, and the third check (checks == 2) exits with code
      // 3 before answering.
      if (exitAfter >= 0 && checks++ >= exitAfter) std::_Exit(3);
      // The thread takes the request by value; say and outMutex stay alive until the thread is
      // joined below.
      running = std::thread([&say, h, def, j] {
        TZQECheckParams params{};
        params.SEDefs = def;
        params.SECount = 1;
        params.StrictMatch = j.value("strict", false) ? 1 : 0;
        params.Reserved1 = ZQE_PARAMS_WANT_ENGINE_URL;
        auto result = std::make_unique<TZQECheckResult>();
        uint32_t lastError = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const bool found = h->Check(Utf8ToU16(j.value("text", "")), Utf8ToU16(j.value("filter", "")), params, 0,
                                    *result, lastError);
        const int64_t us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        say(ReplyJson(found, lastError, us, *result));
      });
    }
  }
  // At end of input a running check is aborted, not awaited; its answer is still written before
  // the join returns.
  host->CancelAll();
  if (running.joinable()) running.join();
  // The handler holds the raw host pointer h, so it is cleared before the host is destroyed.
  platform::SetInterruptHandler(nullptr);
  host.reset();
  return 0;
}

}  // namespace zqe::cli
