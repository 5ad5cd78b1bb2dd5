#include "host/CheckRun.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "host/EngineOrder.h"
#include "host/EngineWorker.h"
#include "platform/FieldText.h"

#include "platform/HostSupport.h"
#include "platform/Text.h"

namespace zqe::cli {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A text field of the result record: the stated length, but never past the
// field nor past its first zero.
std::u16string Field(const ZQEChar* text, size_t capacity, int32_t len) {
  size_t n = len < 0 ? 0 : static_cast<size_t>(len);
  if (n > capacity - 1) n = capacity - 1;
  size_t z = 0;
  while (z < n && text[z] != 0) ++z;
  return std::u16string(text, z);
}

std::string Duration(double seconds) {
  if (seconds < 0) return "--:--";
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%02ld:%02ld", s / 60, s % 60);
  return buf;
}

// What the progress line shows.
struct ProgressFigures {
  size_t done = 0, hits = 0, unchecked = 0;
  int64_t queries = 0;      // sent to the engines so far
  int64_t queriesLeft = 0;  // at most, if every open sentence is original
  double secondsLeft = -1;  // at the engines' pace
};

class Progress {
 public:
  Progress(bool enabled, size_t total)
      : enabled_(enabled && total > 0), tty_(platform::IsTerminal(platform::StdStream::kError)), total_(total) {}

  void Show(const ProgressFigures& f, bool final) {
    if (!enabled_) return;
    char buf[320];
    const std::string left = final ? "00:00" : Duration(f.secondsLeft);
    if (tty_) {
      constexpr int kWidth = 24;
      const int filled = static_cast<int>(kWidth * f.done / total_);
      std::string bar(static_cast<size_t>(filled), '#');
      bar.append(static_cast<size_t>(kWidth - filled), '-');
      std::snprintf(buf, sizeof buf,
                    "\r\x1b[K[%s] %zu/%zu sentences  %zu hits  %zu not checked  %lld queries, %lld left  %s left",
                    bar.c_str(), f.done, total_, f.hits, f.unchecked, static_cast<long long>(f.queries),
                    static_cast<long long>(f.queriesLeft), left.c_str());
      std::fputs(buf, stderr);
      if (final) std::fputs("\n", stderr);
      std::fflush(stderr);
      return;
    }
    // Plain lines for logs and pipes: every tenth of the way, and at the end.
    const size_t step = f.done * 10 / total_;
    if (!final && step == lastStep_) return;
    lastStep_ = step;
    std::snprintf(buf, sizeof buf,
                  "progress: %zu/%zu sentences, %zu hits, %zu not checked, %lld queries done, %lld left, %s left\n",
                  f.done, total_, f.hits, f.unchecked, static_cast<long long>(f.queries),
                  static_cast<long long>(f.queriesLeft), left.c_str());
    std::fputs(buf, stderr);
    std::fflush(stderr);
  }

 private:
  bool enabled_, tty_;
  size_t total_;
  size_t lastStep_ = 0;
};

}  // namespace

EngineAnswer ReadAnswer(bool found, const TZQECheckResult& r, uint32_t lastError, bool cancelled) {
  if (found) return {Outcome::kHit, r.ErrorCode, 0};
  if (r.TotalMSecs == -1) return {Outcome::kFetchError, -1, lastError};
  const int code = r.ErrorCode;
  constexpr auto byte = [](int c) { return static_cast<int>(static_cast<uint8_t>(c)); };
  if (cancelled || code == byte(ZQE_SE_ABORTED)) return {Outcome::kCancelled, code, 0};
  if (code == byte(ZQE_SE_NO_HIT)) return {Outcome::kNoHit, code, 0};
  if (code == byte(ZQE_SE_VERIFY_PAGE)) return {Outcome::kBlocked, code, 0};
  if (code == byte(ZQE_SE_PAGE_UNKNOWN)) return {Outcome::kNotRecognised, code, 0};
  return {Outcome::kFetchError, code, 0};
}

void TakeFindings(const TZQECheckResult& r, SentenceResult& out) {
  out.engine = U16ToUtf8(Field(r.SEName, 128, 127));
  out.url = Field(r.CheckUrl, 4098, r.CheckUrlLen);
  out.engineUrl = EngineUrlOf(r);
  if (out.engineUrl.empty()) out.engineUrl = out.url;  // the page's own link
  out.displayUrl = Field(r.CheckShortURL, 4098, r.CheckShortURLLen);
  out.snippet = Field(r.CheckRemark, 4098, r.CheckRemarkLen);
  out.matchMs = r.MatchMSecs;
  out.exact.reset();
  if (!out.snippet.empty()) out.exact = out.snippet.find(out.sentence.text) != std::u16string::npos;
}

// ---- the run ---------------------------------------------------------------

namespace {

enum EngineStep : uint8_t { kPending, kAsking, kAnswered };

// One sentence's progress through its engines. Guarded by State::mutex.
struct SentenceWork {
  SentenceResult* result = nullptr;
  EnginePlan plan;
  std::vector<uint8_t> step;  // per selected engine
  int noHits = 0;
  int asking = 0;             // engines with the sentence now
  int hitEngine = -1;         // whose findings the sentence holds
  int64_t spentMs = 0;        // of its budget
  bool closed = false;        // no engine is asked any more
  bool done = false;          // closed, and every answer in
};

// When an engine may send its next query, and how it fares.
struct EngineClock {
  Clock::time_point next{};
  Clock::time_point restUntil{};
  int backoff = 1;  // the interval's multiple after block pages
  bool asking = false;
  int64_t calls = 0, callMs = 0;
  std::mt19937 random{std::random_device{}()};
};

}  // namespace

struct CheckRun::State {
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by mutex:
  std::vector<SentenceWork> work;
  std::vector<EngineClock> clocks;
  std::vector<int64_t> queries;  // per engine: queries really sent
  size_t done = 0, hits = 0, unchecked = 0;
  // Made before the engine threads start and let go after they end, both
  // under channelsMutex, which Cancel holds to reach them from another
  // thread; each channel guards its own state.
  std::mutex channelsMutex;
  std::vector<std::unique_ptr<EngineChannel>> channels;
};

CheckRun::CheckRun(const EngineHost& host, RunSettings settings)
    : host_(host), settings_(std::move(settings)), state_(std::make_shared<State>()) {
  for (size_t i : settings_.engines) selected_.push_back(host_.Definitions()[i]);
  if (settings_.budgetMs < 1) settings_.budgetMs = 1;
  settings_.pace.resize(selected_.size());
  settings_.cacheKeys.resize(selected_.size());
  const int n = static_cast<int>(selected_.size());
  if (settings_.confirm <= 0 || settings_.confirm > n) settings_.confirm = n;
}

CheckRun::~CheckRun() = default;

void CheckRun::Cancel() {
  if (cancelled_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
  }
  state_->cv.notify_all();
  std::lock_guard<std::mutex> lock(state_->channelsMutex);
  for (auto& c : state_->channels)
    if (c) c->Cancel();
}

namespace {

// Closes a sentence whose verdict is known (or that has nothing left to
// ask): its engines not asked get `rest`; done once no answer is awaited.
void Close(SentenceWork& w, Outcome rest) {
  if (!w.closed) {
    w.closed = true;
    for (size_t e = 0; e < w.step.size(); ++e) {
      if (w.step[e] != kPending) continue;
      w.step[e] = kAnswered;
      w.result->answers[e] = EngineAnswer{rest};
    }
  }
}

}  // namespace

void CheckRun::Run(Report& report) {
  State& st = *state_;
  const size_t n = selected_.size();
  std::vector<std::string> names;
  for (const auto& d : selected_) names.push_back(U16ToUtf8(FieldView(d.Name)));

  // Plans: the rotation counts sentences of each script.
  size_t rotation[3] = {0, 0, 0};
  for (auto& doc : report.documents)
    for (auto& s : doc.sentences) {
      SentenceWork w;
      w.result = &s;
      const Script script = ScriptOf(s.sentence.text);
      w.plan = PlanEngines(script, rotation[static_cast<int>(script)]++, names);
      w.step.assign(n, kPending);
      // What a sentence that Ctrl-C keeps from its turn reports.
      s.answers.assign(n, EngineAnswer{});
      s.verdict = VerdictOf(s.answers);
      st.work.push_back(std::move(w));
    }
  st.clocks.resize(n);
  st.queries.assign(n, 0);

  const int64_t budget = settings_.budgetMs;
  const int confirm = settings_.confirm;
  const bool all = settings_.allEngines;
  auto cacheKey = [&](size_t e, const SentenceResult& s) {
    return CacheKey{settings_.cacheKeys[e], s.sentence.text, settings_.strict, settings_.filter};
  };

  // REQUIRES: st.mutex held. Records engine e's answer and closes the
  // sentence when its verdict is known.
  auto apply = [&](SentenceWork& w, size_t e, const EngineAnswer& a, int64_t callMs, const TZQECheckResult* record,
                   const CachedAnswer* cached) {
    if (w.step[e] == kAsking) --w.asking;
    w.step[e] = kAnswered;
    SentenceResult& s = *w.result;
    s.answers[e] = a;
    w.spentMs += callMs;
    s.totalMs = w.spentMs;
    if (a.outcome == Outcome::kHit && (w.hitEngine < 0 || (all && static_cast<int>(e) < w.hitEngine))) {
      w.hitEngine = static_cast<int>(e);
      if (record) {
        TakeFindings(*record, s);
      } else if (cached) {
        s.engine = cached->engineName;
        s.url = cached->url;
        s.engineUrl.clear();
        s.displayUrl = cached->displayUrl;
        s.snippet = cached->snippet;
        s.matchMs = cached->matchMs;
        s.exact.reset();
        if (!s.snippet.empty()) s.exact = s.snippet.find(s.sentence.text) != std::u16string::npos;
      }
    }
    if (a.outcome == Outcome::kNoHit) ++w.noHits;
    // A known verdict spares the rest before a spent budget times them out.
    if (!all && (w.hitEngine >= 0 || w.noHits >= confirm)) Close(w, Outcome::kNotAsked);
    if (w.spentMs >= budget) Close(w, Outcome::kTimedOut);
    bool pending = false;
    for (uint8_t x : w.step) pending |= x == kPending;
    if (!pending) w.closed = true;
    if (w.closed && w.asking == 0 && !w.done) {
      w.done = true;
      s.verdict = VerdictOf(s.answers);
      ++st.done;
      if (s.verdict == Verdict::kCopied) ++st.hits;
      if (s.verdict == Verdict::kNotChecked) ++st.unchecked;
    }
  };

  // Answers the cache has, in each sentence's order, until its verdict is
  // known: a document checked again asks only about what changed.
  if (settings_.cache && !settings_.refresh) {
    std::lock_guard<std::mutex> lock(st.mutex);
    for (auto& w : st.work) {
      for (size_t e : w.plan.order) {
        if (w.closed) break;
        CachedAnswer c;
        if (!settings_.cache->Get(cacheKey(e, *w.result), settings_.cacheMaxAgeSeconds, c)) continue;
        EngineAnswer a{c.hit ? Outcome::kHit : Outcome::kNoHit, c.hit ? 0 : 1, 0, c.storedAt};
        apply(w, e, a, 0, nullptr, &c);
      }
    }
  }

  // REQUIRES: st.mutex held. The sentence engine e should take now, or -1;
  // `later`: whether any sentence may still want e.
  auto pick = [&](size_t e, bool& later) -> int {
    later = false;
    int best = -1;
    size_t bestRank = SIZE_MAX;
    for (size_t i = 0; i < st.work.size(); ++i) {
      const SentenceWork& w = st.work[i];
      if (w.closed || w.step[e] != kPending) continue;
      later = true;
      if (!all && w.asking > 0) continue;
      // An engine stands in for those before it in the sentence's order
      // only when they are of its tier (a Chinese sentence's Chinese
      // engines for each other; Bing never jumps them) and busy now: an
      // idle engine keeps its turn.
      size_t rank = 0;
      bool allowed = true;
      const auto now = Clock::now();
      for (size_t p = 0; p < w.plan.order.size(); ++p) {
        const size_t x = w.plan.order[p];
        if (x == e) {
          for (size_t q = 0; q < p; ++q) {
            const size_t y = w.plan.order[q];
            if (w.step[y] != kPending) continue;
            const bool busy = st.clocks[y].asking || now < st.clocks[y].next;
            if (w.plan.tier[q] != w.plan.tier[p] || !busy) allowed = false;
          }
          break;
        }
        if (w.step[x] == kPending) ++rank;
      }
      if (all) rank = 0;
      if (!allowed || rank >= bestRank) continue;
      best = static_cast<int>(i);
      bestRank = rank;
      if (rank == 0) break;
    }
    return best;
  };

  // Channels: a worker per engine where one starts, this process otherwise.
  // Started one after another: a pipe made for one worker must not leak
  // into another started at the same moment.
  std::unique_lock<std::mutex> channelsLock(st.channelsMutex);
  for (size_t e = 0; e < n; ++e) {
    if (!settings_.workerCommand.empty()) {
      std::vector<std::string> cmd = settings_.workerCommand;
      cmd.push_back(names[e]);
      std::string error;
      // A hung worker is given up once the longest check it could make
      // (the sentence's budget, an engine's HTTP time-out) is well past.
      const int64_t timeoutMs = std::max<int64_t>(budget, selected_[e].HttpTimeOut) + 60000;
      st.channels.push_back(WorkerChannel(std::move(cmd), timeoutMs, error));
      if (st.channels.back()) continue;
      std::fprintf(stderr, "zqe: cannot start a worker for %s (%s); checking it in this process\n",
                   names[e].c_str(), error.c_str());
      st.channels.pop_back();
    }
    st.channels.push_back(InProcessChannel(host_, selected_[e]));
  }
  report.workers = !st.channels.empty() && st.channels.front()->Separate();
  channelsLock.unlock();

  std::atomic<int64_t> libraryUs{0};
  std::atomic<size_t> running{n};

  auto engineLoop = [&](size_t e) {
    EngineChannel& channel = *st.channels[e];
    const EnginePace pace = settings_.pace[e];
    std::unique_lock<std::mutex> lock(st.mutex);
    for (;;) {
      if (cancelled_.load()) break;
      EngineClock& clock = st.clocks[e];
      const auto now = Clock::now();
      const bool resting = now < clock.restUntil;
      if (!resting && now < clock.next) {
        st.cv.wait_until(lock, clock.next);
        continue;
      }
      bool later = false;
      const int i = pick(e, later);
      if (!later) break;
      if (i < 0) {
        // Woken by any answer; the time-out catches an engine that stops
        // being busy by its pace alone.
        st.cv.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
      SentenceWork& w = st.work[static_cast<size_t>(i)];
      if (resting) {
        // The engine rests after a block page, as the library makes it:
        // its answer is "blocked" without a query.
        apply(w, e, EngineAnswer{Outcome::kBlocked, static_cast<int>(static_cast<uint8_t>(ZQE_SE_VERIFY_PAGE)), 0}, 0,
              nullptr, nullptr);
        st.cv.notify_all();
        continue;
      }
      w.step[e] = kAsking;
      ++w.asking;
      clock.asking = true;
      const int64_t left = budget - w.spentMs;
      const std::u16string text = w.result->sentence.text;
      const auto start = Clock::now();
      {
        const int interval = pace.intervalMs * clock.backoff;
        const int jitter = interval > 0 ? std::uniform_int_distribution<int>(0, interval / 10)(clock.random) : 0;
        clock.next = start + std::chrono::milliseconds(interval + jitter);
      }
      ++st.queries[e];
      lock.unlock();
      EngineReply reply = channel.Check(text, settings_.filter, settings_.strict);
      lock.lock();
      const int64_t callMs = reply.callUs / 1000;
      libraryUs += reply.callUs;
      EngineAnswer a;
      if (reply.lost) {
        a = EngineAnswer{Outcome::kFetchError, kWorkerLost, 0};
      } else {
        a = ReadAnswer(reply.found, *reply.record, reply.lastError, cancelled_.load());
        // A late answer does not count, whatever it says.
        if (callMs > left && a.outcome != Outcome::kCancelled) a = EngineAnswer{Outcome::kTimedOut};
      }
      EngineClock& c = st.clocks[e];
      c.asking = false;
      c.calls++;
      c.callMs += callMs;
      if (a.outcome == Outcome::kBlocked) {
        if (pace.restSeconds > 0) c.restUntil = Clock::now() + std::chrono::seconds(pace.restSeconds);
        c.backoff = std::min(c.backoff * 2, 8);
      } else if (a.outcome == Outcome::kHit || a.outcome == Outcome::kNoHit) {
        c.backoff = 1;
      }
      if (settings_.cache && (a.outcome == Outcome::kHit || a.outcome == Outcome::kNoHit)) {
        CachedAnswer ca;
        ca.hit = a.outcome == Outcome::kHit;
        if (ca.hit) {
          SentenceResult tmp;
          TakeFindings(*reply.record, tmp);
          ca.engineName = tmp.engine;
          ca.url = tmp.url;
          ca.displayUrl = tmp.displayUrl;
          ca.snippet = tmp.snippet;
          ca.matchMs = tmp.matchMs;
        }
        lock.unlock();
        settings_.cache->Put(cacheKey(e, *w.result), ca);
        lock.lock();
      }
      apply(w, e, a, callMs, reply.record.get(), nullptr);
      st.cv.notify_all();
    }
    --running;
    st.cv.notify_all();
  };

  // REQUIRES: st.mutex held.
  auto figures = [&] {
    ProgressFigures f;
    f.done = st.done;
    f.hits = st.hits;
    f.unchecked = st.unchecked;
    for (int64_t q : st.queries) f.queries += q;
    std::vector<double> share(n, 0.0);
    for (const auto& w : st.work) {
      if (w.closed) continue;
      size_t pending = 0;
      for (uint8_t x : w.step) pending += x == kPending;
      if (pending == 0) continue;
      const size_t need = all ? pending : std::min<size_t>(pending, static_cast<size_t>(std::max(confirm - w.noHits, 1)));
      f.queriesLeft += static_cast<int64_t>(need);
      for (size_t e = 0; e < n; ++e)
        if (w.step[e] == kPending) share[e] += static_cast<double>(need) / static_cast<double>(pending);
    }
    double secs = 0;
    for (size_t e = 0; e < n; ++e) {
      const EngineClock& c = st.clocks[e];
      const double perCall = std::max<double>(settings_.pace[e].intervalMs,
                                              c.calls > 0 ? static_cast<double>(c.callMs) / c.calls : 0.0);
      secs = std::max(secs, share[e] * perCall / 1000.0);
    }
    f.secondsLeft = secs;
    return f;
  };

  const auto start = Clock::now();
  Progress progress(settings_.progress, st.work.size());
  std::vector<std::thread> threads;
  for (size_t e = 0; e < n; ++e) threads.emplace_back(engineLoop, e);
  {
    std::unique_lock<std::mutex> lock(st.mutex);
    while (running.load() > 0) {
      const ProgressFigures f = figures();
      lock.unlock();
      progress.Show(f, false);
      lock.lock();
      st.cv.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  for (auto& t : threads) t.join();

  // What Ctrl-C left open: the engines not asked were cancelled.
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    for (auto& w : st.work) {
      if (w.done) continue;
      Close(w, Outcome::kCancelled);
      w.done = true;
      w.result->verdict = VerdictOf(w.result->answers);
      ++st.done;
      if (w.result->verdict == Verdict::kCopied) ++st.hits;
      if (w.result->verdict == Verdict::kNotChecked) ++st.unchecked;
    }
    progress.Show(figures(), true);
    report.queries = st.queries;
  }
  // Workers finish and exit before the engine is let go.
  channelsLock.lock();
  st.channels.clear();
  channelsLock.unlock();

  report.interrupted = cancelled_.load();
  report.elapsedMs = MsSince(start);
  report.libraryMs = libraryUs.load() / 1000;
  report.threads = settings_.threads;
  report.budgetMs = settings_.budgetMs;
  report.confirm = settings_.allEngines ? 0 : settings_.confirm;
  report.allEngines = settings_.allEngines;
  report.paceMs.clear();
  for (const auto& p : settings_.pace) report.paceMs.push_back(p.intervalMs);
}
}  // namespace zqe::cli
