// What `zqe check` and `zqe demo` share: options, loading documents,
// running the check with Ctrl-C handling, and writing the report.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/EngineHost.h"
#include "host/Report.h"
#include "host/DocumentReader.h"
#include "host/TextDecode.h"

#ifndef ZQE_CHECK_WORKERS_BY_DEFAULT
#define ZQE_CHECK_WORKERS_BY_DEFAULT 1
#endif

namespace zqe::cli {

// Exit codes of check and demo.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitEngine = 2;
// The report is written, but more than half of its sentences are not
// checked (no engine said "hit" or "no hit"): its originality figure
// rests on too little.
inline constexpr int kExitTooLittleChecked = 3;
// Some documents could not be read (each named on standard error and in
// the report); the others were checked and the report is written.
inline constexpr int kExitSomeUnread = 4;
// Ctrl-C: the report of what was checked is written, and the shell's
// convention for an interrupted program tells scripts it is partial.
inline constexpr int kExitInterrupted = 130;

struct CheckOptions {
  std::string library;  // empty: beside the program
  std::string config;   // empty: engines.ini beside the program
  std::string engines;  // comma-separated names; empty: all loaded
  bool strict = false;
  std::string filter;
  int threads = 1;
  int budgetMs = 3000;
  std::string format = "text";
  std::string out;
  size_t minLength = 10;
  std::string encoding = "auto";
  bool quiet = false;
  // Scheduling: see RunSettings.
  int confirm = 0;
  bool allEngines = false;
  int paceMs = 1000;
  // Every engine in this process instead of a worker process each. Worker
  // processes are the default where they have been tried (the build says
  // which: ZQE_CHECK_WORKERS_BY_DEFAULT).
  bool inProcess = !ZQE_CHECK_WORKERS_BY_DEFAULT;
  bool workers = false;  // --workers: worker processes whatever the default
  // The answer cache: a file given, none, or (when cacheByDefault) the
  // user's cache folder's where the build has a cache.
  std::string cache;
  bool noCache = false;
  bool refresh = false;
  double cacheDays = 7;
  bool cacheByDefault = true;
  std::string inputFormat = "auto";  // ParseInputFormat
  bool includeNotes = false;
};

// The options both subcommands take; `withEngineSetup` adds those that
// choose the library, the definition file and the engines (demo makes
// its own definition file).
void AddCheckOptions(CLI::App& cmd, CheckOptions& o, bool withEngineSetup);

// The options of `zqe cache` that name the file and the age.
void AddCacheFileOptions(CLI::App& cmd, CheckOptions& o);
// zqe cache stats|prune|clear; the exit code.
int RunCacheCommand(const std::string& action, const CheckOptions& o);

std::string DefaultLibraryPath();
std::string DefaultConfigPath();

// Reads, decodes and splits one input ("-": standard input); throws
// std::runtime_error with a readable message.
DocumentReport LoadDocument(const std::string& path, Encoding encoding, size_t minLength);
// The same in any format zqe reads (DocumentReader.h); messages name the
// file first.
DocumentReport LoadDocument(const std::string& path, const ReadOptions& read, size_t minLength);

// Loads the engine, checks every document and writes the report; the
// exit code. Errors are reported on standard error with `command` first.
int RunCheckCommand(const char* command, const CheckOptions& o, std::vector<DocumentReport> documents,
                    const std::string& title);

}  // namespace zqe::cli
