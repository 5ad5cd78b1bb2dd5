/*
 * Code shared by the checking commands: their options, reading a document into sentences with
 * places, the cache maintenance command, and a full check run ending in a report and an exit code.
 * RunCheckCommand keeps a fixed order. It opens the temporary report file, loads the engine host
 * and its definitions, then picks engines and builds per-engine pace and cache keys from the
 * definition file. It then opens the answer cache, runs the checks under a Ctrl-C handler, and
 * renders and commits the report. PendingReport keeps a failed run from touching an earlier report
 * file.
 */
#include "host/CheckCommon.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "host/AnswerCache.h"
#include "host/CheckRun.h"
#include "host/SentenceSplit.h"
#include "platform/FieldText.h"
#include "platform/HostSupport.h"
#include "platform/Platform.h"
#include "platform/Text.h"

namespace zqe::cli {

namespace {

std::string ProgramDir() { return U16ToUtf8(platform::ExtractFilePath(platform::HostProgramPath())); }

// Splits on commas, trims spaces only (not tabs) and drops empty items. Looping while b <= size
// handles the item after the last comma. "a, ,b," gives {"a","b"}, and "" gives nothing, which
// SelectEngines reads as every engine.
std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> out;
  size_t b = 0;
  while (b <= s.size()) {
    size_t e = s.find(',', b);
    if (e == std::string::npos) e = s.size();
    std::string item = s.substr(b, e - b);
    while (!item.empty() && item.front() == ' ') item.erase(0, 1);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(item);
    b = e + 1;
  }
  return out;
}

std::string DefName(const TZQSEDef& d) { return U16ToUtf8(FieldView(d.Name)); }

// The engines named in `names` (comma-separated, any case), in that order,
// as indexes into defs; all of them when names is empty. A name given
// twice (in any case) is taken once, where it first stands: an engine
// asked twice per sentence would only count its answer twice. Empty with
// a message in `error` when one is not loaded.
std::vector<size_t> SelectEngines(const std::vector<TZQSEDef>& defs, const std::string& names, std::string& error) {
  std::vector<size_t> selected;
  const auto wanted = SplitList(names);
  if (wanted.empty()) {
    for (size_t i = 0; i < defs.size(); ++i) selected.push_back(i);
    return selected;
  }
  for (const auto& w : wanted) {
    size_t i = 0;
    while (i < defs.size() && !SameTextAscii(Utf8ToU16(DefName(defs[i])), Utf8ToU16(w))) ++i;
    if (i == defs.size()) {
      std::string known;
      // The message lists every loaded name, so a typo can be fixed from it alone.
      for (const auto& d : defs) known += (known.empty() ? "" : ", ") + DefName(d);
      error = "no engine named " + w + " is loaded (loaded: " + known + ")";
      return {};
    }
    if (std::find(selected.begin(), selected.end(), i) == selected.end()) selected.push_back(i);
  }
  return selected;
}

// Runs the checks with Ctrl-C cancelling them (a second Ctrl-C quits at
// once), then lets the engine go.
void RunInterruptible(EngineHost& host, const RunSettings& settings, Report& report) {
  // run lives on this stack; the handler reaches it only through state->run, and only under the
  // mutex while finished is false.
  CheckRun run(host, settings);
  // Shared with the interrupt handler, which may run on after this
  // function has moved on; `run` is reached only while `finished` is false.
  struct InterruptState {
    std::mutex mutex;
    bool finished = false;  // guarded by mutex
    CheckRun* run = nullptr;
    std::atomic<int> count{0};
  };
  // The handler holds its own shared_ptr copy, so state outlives this function even if the handler
  // is still installed or running.
  auto state = std::make_shared<InterruptState>();
  state->run = &run;
  platform::SetInterruptHandler([state] {
    // A second Ctrl-C is for a user who will not wait for the engines to
    // wind down.
    if (state->count.fetch_add(1) > 0) std::_Exit(kExitInterrupted);
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->finished) return;
    std::fputs("\nzqe: interrupted; cancelling the running checks (Ctrl-C again to quit at once)...\n", stderr);
    // Only a request: run.Run below returns once the checks have wound down, and the report is
    // still written with report.interrupted set.
    state->run->Cancel();
  });
  run.Run(report);
  {
    // No CancelAll may overlap UnInit.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
  }
  // Cleared only after finished is set; a handler that fires in between just returns.
  platform::SetInterruptHandler(nullptr);
  // Runs only after finished is set under the mutex, so a Cancel cannot overlap it.
  host.UnInit();
}

// Any format other than json or html gives text; the --format check admits only those three.
std::string Render(const Report& report, const std::string& format) {
  if (format == "json") return RenderJson(report);
  if (format == "html") return RenderHtml(report);
  return RenderText(report);
}

// A report file is written beside its final name and renamed into place
// once whole: a run that fails, is killed or cannot render never leaves a
// truncated file where an earlier report stood. The temporary file is
// made before the checks run, so an unwritable folder is found out first.
class PendingReport {
 public:
  // False when the folder of `path` cannot take a file.
  bool Open(const std::string& path) {
    path_ = path;
    // The process id keeps two zqe processes writing the same report from sharing a temporary
    // file: "out.html" from process 4242 uses "out.html.zqe-4242.tmp".
    tmp_ = path + ".zqe-" + std::to_string(platform::CurrentProcessId()) + ".tmp";
    file_.open(tmp_, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(file_);
  }
  ~PendingReport() {
    if (file_.is_open()) file_.close();
    // tmp_ is empty only when Open was never called. A committed file has been renamed away and is
    // left alone.
    if (!tmp_.empty() && !committed_) {
      std::error_code ec;
      std::filesystem::remove(tmp_, ec);
    }
  }
  bool Commit(const std::string& text) {
    // Closing before testing the stream makes a failed final flush count as a failed write.
    file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    file_.close();
    if (!file_) return false;
    std::error_code ec;
    std::filesystem::rename(tmp_, path_, ec);
    if (ec) {
      // Runtimes whose rename does not replace an existing file: the old
      // report goes only once the new one is whole beside it.
      std::filesystem::remove(path_, ec);
      std::filesystem::rename(tmp_, path_, ec);
    }
    // committed_ stays false when both rename attempts failed, so the destructor removes the
    // temporary file.
    committed_ = !ec;
    return committed_;
  }

 private:
  std::string path_, tmp_;
  std::ofstream file_;
  bool committed_ = false;
};

// The report on standard output, or into its file; false when the file
// could not be written.
bool WriteReport(const std::string& text, const CheckOptions& o, PendingReport& outFile, const char* command) {
  // With no --out the report goes to standard output, flushed before the exit code is worked out.
  if (o.out.empty()) {
    platform::UseUtf8Console();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return true;
  }
  // Relies on RunCheckCommand having opened outFile whenever o.out is set.
  if (!outFile.Commit(text)) return false;
  if (!o.quiet) std::fprintf(stderr, "zqe %s: report written to %s\n", command, o.out.c_str());
  return true;
}

// The exit code of a report that was written.
int ExitCode(const Report& report, const char* command) {
  // An interrupted run returns kExitInterrupted before the coverage test, so a cancelled run is
  // never reported as too little checked.
  if (report.interrupted) return kExitInterrupted;
  // The report has already been written; this only adds a warning and a distinct exit code when
  // the totals say MostlyUnchecked.
  if (const Totals totals = Summarise(report); totals.MostlyUnchecked()) {
    std::fprintf(stderr, "zqe %s: warning: %s\n", command, UncheckedWarning(totals).c_str());
    return kExitTooLittleChecked;
  }
  return kExitOk;
}

}  // namespace

// Both defaults sit in the folder of the running executable, not the current directory.
std::string DefaultLibraryPath() { return ProgramDir() + LibraryFileName(); }
std::string DefaultConfigPath() { return ProgramDir() + "engines.ini"; }

// withEngineSetup false leaves out the definition, library, engine, encoding and input options,
// for commands that set those otherwise.
void AddCheckOptions(CLI::App& cmd, CheckOptions& o, bool withEngineSetup) {
  // CLI11 reads "/x" as an option on Windows; documents named by POSIX-style
  // paths (MSYS shells, Wine) must stay documents.
  cmd.allow_windows_style_options(false);
  if (withEngineSetup) {
    cmd.add_option("--config", o.config, "Engine definition file (default: engines.ini beside zqe)");
    cmd.add_option("--engines", o.engines, "Comma-separated engine names to use (default: every loaded engine)");
    cmd.add_option("--library", o.library, std::string("Engine library (default: ") + LibraryFileName() +
                                               " beside zqe)");
    cmd.add_option("--encoding", o.encoding, "Input encoding: auto, utf-8, utf-16le, utf-16be, gbk, gb18030")
        ->check([](const std::string& v) { return ParseEncodingName(v) ? std::string() : "unknown encoding " + v; });
    cmd.add_option("--input-format", o.inputFormat,
                   "Read the documents as: auto (by content, then by name), text, docx, odt, pdf, html, md")
        ->check([](const std::string& v) { return ParseInputFormat(v) ? std::string() : "unknown format " + v; });
    cmd.add_flag("--include-notes", o.includeNotes,
                 "Check footnotes, endnotes, headers and footers of .docx and .odt documents too");
  }
  cmd.add_flag("--strict", o.strict, "Exact matches only (no near matches within a few edits)");
  cmd.add_option("--filter", o.filter, "URL masks whose results do not count (handed to the engine)");
  cmd.add_option("--threads", o.threads, "Host threads checking sentences in parallel")->check(CLI::Range(1, 64));
  cmd.add_option("--budget", o.budgetMs,
                 "Milliseconds per sentence for all its engines; an engine without an answer by then timed out")
      ->check(CLI::Range(100, 600000))
      ->capture_default_str();
  cmd.add_option("--format", o.format, "Report format")->check(CLI::IsMember({"text", "json", "html"}));
  cmd.add_option("--out", o.out, "Write the report to this file instead of standard output");
  cmd.add_option("--min-length", o.minLength, "Skip sentences shorter than this many characters")
      ->check(CLI::Range(1, 100000));
  cmd.add_flag("--quiet", o.quiet, "No progress on standard error");
  cmd.add_option("--confirm", o.confirm,
                 "\"No hit\" answers that make a sentence original (default: every selected engine's); a hit "
                 "always ends the sentence")
      ->check(CLI::Range(1, 64));
  cmd.add_flag("--all-engines", o.allEngines, "Ask every engine about every sentence, hits or not");
  cmd.add_option("--pace", o.paceMs,
                 "Milliseconds between two queries to one engine (a little jitter is added); an engine's "
                 "min-interval in the definition file wins")
      ->check(CLI::Range(0, 600000))
      ->capture_default_str();
  // Both help texts name whichever mode o.inProcess starts as. RunCheckCommand uses workers when
  // --workers is given, even together with --in-process.
  cmd.add_flag("--in-process", o.inProcess,
               std::string("Check in this process, one fetch at a time, instead of a worker process per engine") +
                   (o.inProcess ? " (the default in this build)" : ""));
  cmd.add_flag("--workers", o.workers,
               std::string("A worker process per engine, so that engines run side by side") +
                   (o.inProcess ? "" : " (the default in this build)"));
  AddCacheFileOptions(cmd, o);
  cmd.add_flag("--no-cache", o.noCache, "Neither read nor store cached answers");
  cmd.add_flag("--refresh", o.refresh, "Ask the engines again, and store their new answers in the cache");
}

// The help text shows the resolved default path, "none" when no folder is known, or says the build
// has no cache.
void AddCacheFileOptions(CLI::App& cmd, CheckOptions& o) {
  const std::string where = AnswerCache::DefaultPath();
  cmd.add_option("--cache", o.cache,
                 "Answer cache file (SQLite)" +
                     (AnswerCache::Available()
                          ? std::string(" (default: ") + (where.empty() ? "none" : where) + ")"
                          : std::string(": not in this build")));
  // 0 days is allowed; the check then accepts only answers stored in the current second.
  cmd.add_option("--cache-days", o.cacheDays, "Days a cached answer stays good")
      ->check(CLI::Range(0.0, 36500.0))
      ->capture_default_str();
}

// Every read option except the encoding keeps its default.
DocumentReport LoadDocument(const std::string& path, Encoding encoding, size_t minLength) {
  ReadOptions read;
  read.encoding = encoding;
  return LoadDocument(path, read, minLength);
}

DocumentReport LoadDocument(const std::string& path, const ReadOptions& read, size_t minLength) {
  std::string bytes;
  // "-" reads standard input; ReadDocument then gets an empty name, so it has no file name to
  // judge the format by.
  if (path == "-") {
    if (!platform::ReadStandardInput(bytes)) throw std::runtime_error("cannot read standard input");
  } else {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // Reaching end of file sets eof and fail but not bad, so only a real read error throws here.
    if (f.bad()) throw std::runtime_error("cannot read " + path);
  }
  ReadDocumentResult content;
  try {
    content = ReadDocument(bytes, path == "-" ? "" : path, read);
  } catch (const DocumentError& e) {
    throw std::runtime_error(path + ": " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  DocumentReport doc;
  doc.path = path;
  doc.encoding = std::move(content.description);
  doc.format = InputFormatName(content.format);
  doc.text = std::move(content.text);
  doc.blocks = std::move(content.blocks);
  doc.pages = std::move(content.pages);
  for (auto& s : SplitSentences(doc.text)) {
    // A sentence shorter than minLength is counted in skipped rather than silently dropped: with
    // minLength 10, one of length 9 is skipped.
    if (s.length < minLength) {
      ++doc.skipped;
      continue;
    }
    SentenceResult r;
    // The place is found before s is moved into r.
    r.place = PlaceOf(doc.blocks, doc.pages, s.offset);
    r.sentence = std::move(s);
    doc.sentences.push_back(std::move(r));
  }
  return doc;
}

int RunCacheCommand(const std::string& action, const CheckOptions& o) {
  // An explicit --cache wins over the default path.
  const std::string path = o.cache.empty() ? AnswerCache::DefaultPath() : o.cache;
  if (path.empty()) {
    std::fprintf(stderr, "zqe cache: no cache folder is known; name the file with --cache\n");
    return kExitUsage;
  }
  std::string error;
  auto cache = AnswerCache::Open(path, error);
  if (!cache) {
    std::fprintf(stderr, "zqe cache: %s\n", error.c_str());
    return kExitUsage;
  }
  // Days become whole seconds, truncated: 0.5 days gives 43200.
  const int64_t maxAge = static_cast<int64_t>(o.cacheDays * 86400.0);
  if (action == "stats") {
    const CacheStats s = cache->Stats(maxAge);
    std::printf("cache:    %s\nentries:  %lld (%lld hit, %lld no hit)\nexpired:  %lld (older than %g days)\n"
                "bytes:    %lld\n",
                path.c_str(), static_cast<long long>(s.entries), static_cast<long long>(s.hits),
                static_cast<long long>(s.noHits), static_cast<long long>(s.expired), o.cacheDays,
                static_cast<long long>(s.fileBytes));
    // oldest and newest are 0 on an empty cache, so ages are printed only when entries exist.
    if (s.entries > 0)
      std::printf("oldest:   %lld s ago\nnewest:   %lld s ago\n", static_cast<long long>(NowSeconds() - s.oldest),
                  static_cast<long long>(NowSeconds() - s.newest));
    return kExitOk;
  }
  // "clear" passes 0, which Prune takes as every entry. Any other action uses the age floored at 1
  // second, so --cache-days 0 does not turn a prune into a clear.
  const int64_t removed = cache->Prune(action == "clear" ? 0 : std::max<int64_t>(maxAge, 1));
  std::printf("%s: %lld entries removed from %s\n", action.c_str(), static_cast<long long>(removed), path.c_str());
  return kExitOk;
}

int RunCheckCommand(const char* command, const CheckOptions& o, std::vector<DocumentReport> documents,
                    const std::string& title) {
  auto fail = [command](int code, const std::string& msg) {
    std::fprintf(stderr, "zqe %s: %s\n", command, msg.c_str());
    return code;
  };
  const std::string libraryPath = o.library.empty() ? DefaultLibraryPath() : o.library;
  const std::string configPath = o.config.empty() ? DefaultConfigPath() : o.config;

  // Found out before the checks run, not after.
  PendingReport outFile;
  // Opened before the engines load, so an unwritable --out fails fast.
  if (!o.out.empty() && !outFile.Open(o.out)) return fail(kExitUsage, "cannot write " + o.out);

  std::unique_ptr<EngineHost> host;
  try {
    host = std::make_unique<EngineHost>(libraryPath, configPath);
  } catch (const EngineError& e) {
    return fail(kExitEngine, e.what());
  }
  const auto& defs = host->Definitions();
  // A host that loads but defines no engines is an engine error, not a usage error.
  if (defs.empty()) return fail(kExitEngine, "the definition file " + configPath + " defines no usable engine");

  RunSettings settings;
  std::string error;
  settings.engines = SelectEngines(defs, o.engines, error);
  // SelectEngines leaves error empty on success; an empty selection alone is not tested.
  if (!error.empty()) return fail(kExitUsage, error);
  settings.strict = o.strict;
  settings.filter = Utf8ToU16(o.filter);
  settings.threads = o.threads;
  settings.budgetMs = o.budgetMs;
  settings.progress = !o.quiet;
  settings.confirm = o.confirm;
  settings.allEngines = o.allEngines;
  {
    // min-interval and suspend-after-verify are read here: the library
    // ignores the one and keeps the other to itself.
    auto ini = platform::OpenIniFile(Utf8ToU16(configPath));
    // pace and cacheKeys are pushed in the order of settings.engines, so entry k of each belongs
    // to settings.engines[k].
    for (size_t i : settings.engines) {
      EnginePace pace;
      pace.intervalMs = o.paceMs;
      const std::u16string section(FieldView(defs[i].Name));
      int32_t v = 0;
      // A valid, non-negative min-interval overrides --pace; a missing, malformed or negative one
      // keeps --pace.
      if (ini && TryParseInt32(Trim(ini->ReadString(section, u"min-interval", u"")), v) && v >= 0)
        pace.intervalMs = v;
      // A negative suspend-after-verify becomes 0; a missing or malformed one keeps the EnginePace
      // default.
      if (ini && TryParseInt32(Trim(ini->ReadString(section, u"suspend-after-verify", u"")), v))
        pace.restSeconds = std::max(v, 0);
      settings.pace.push_back(pace);
      // Engine name and search URL format joined by a newline, so a simulator with the same name
      // but another URL keeps separate answers.
      settings.cacheKeys.push_back(DefName(defs[i]) + "\n" + U16ToUtf8(FieldView(defs[i].surl)));
    }
  }
  // Workers are used unless only --in-process is in force. The command line ends with "--engine",
  // whose value is left to be added.
  if (o.workers || !o.inProcess)
    settings.workerCommand = {U16ToUtf8(platform::HostProgramPath()), "check-worker", "--library", libraryPath,
                              "--config", configPath, "--engine"};
  std::unique_ptr<AnswerCache> cache;
  std::string cachePath;
  if (!o.noCache) {
    // An explicit --cache is always used. Otherwise the default path is used only when the command
    // caches by default and the build has SQLite.
    cachePath = !o.cache.empty() ? o.cache : (o.cacheByDefault && AnswerCache::Available() ? AnswerCache::DefaultPath() : "");
    if (!cachePath.empty()) {
      std::string cacheError;
      cache = AnswerCache::Open(cachePath, cacheError);
      if (!cache) {
        // A cache the user named must open, or the run stops. A failing default cache only warns,
        // and cachePath is cleared so the report names no cache file.
        if (!o.cache.empty()) return fail(kExitUsage, cacheError);
        std::fprintf(stderr, "zqe %s: warning: %s; checking without it\n", command, cacheError.c_str());
        cachePath.clear();
      }
    }
  }
  // A raw pointer: cache lives to the end of this function, after the run.
  settings.cache = cache.get();
  settings.refresh = o.refresh;
  settings.cacheMaxAgeSeconds = static_cast<int64_t>(o.cacheDays * 86400.0);

  Report report;
  report.title = title;
  for (size_t i : settings.engines) report.engines.push_back(DefName(defs[i]));
  report.strict = o.strict;
  report.filter = o.filter;
  report.minLength = o.minLength;
  report.documents = std::move(documents);
  report.cacheFile = cachePath;
  // One timestamp for the whole report, taken before the checks start.
  report.now = NowSeconds();

  RunInterruptible(*host, settings, report);
  // The engines are released before rendering, after RunInterruptible has already called UnInit.
  host.reset();

  // Rendering happens only now, so --format does not affect the run itself.
  if (!WriteReport(Render(report, o.format), o, outFile, command)) return fail(kExitUsage, "cannot write " + o.out);
  return ExitCode(report, command);
}

}  // namespace zqe::cli
