// The answer cache of zqe check: each engine's "hit" and "no hit" answers,
// kept in a SQLite file so that checking a document again asks the engines
// only about what changed. Blocked, unrecognised and failed answers are
// never kept: they say nothing about the web.
//
// Several zqe processes may use one file at once; SQLite's own locking
// (and a busy time-out) keeps every entry whole. Builds without SQLite
// (the Windows tool) have no cache: Open fails with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zqe::cli {

// What an answer depends on besides the sentence. `engine` identifies the
// engine and where it asks (its name and search URL format), so that a
// simulator's answers never stand in for the real engine's.
struct CacheKey {
  std::string engine;
  std::u16string sentence;  // as checked; normalised by the cache
  bool strict = false;
  std::u16string filter;
};

struct CachedAnswer {
  bool hit = false;
  std::string engineName;  // the result record's engine name
  std::u16string url, displayUrl, snippet;
  int64_t matchMs = 0;
  int64_t storedAt = 0;  // seconds since 1970
};

struct CacheStats {
  int64_t entries = 0, hits = 0, noHits = 0, expired = 0;
  int64_t oldest = 0, newest = 0;  // seconds since 1970; 0 when empty
  int64_t fileBytes = 0;
};

class AnswerCache {
 public:
  // Whether this build has a cache at all.
  static bool Available();
  // The user's cache folder's file: $XDG_CACHE_HOME/zqe/answers.sqlite or
  // ~/.cache/zqe/answers.sqlite; %LOCALAPPDATA%\zqe\answers.sqlite on
  // Windows. Empty when no folder is known.
  static std::string DefaultPath();
  // Opens (and creates, with its folder) the cache file; null with a
  // readable message in `error`.
  static std::unique_ptr<AnswerCache> Open(const std::string& path, std::string& error);

  virtual ~AnswerCache() = default;

  // An answer stored no longer ago than `maxAgeSeconds`. Safe from any
  // thread.
  virtual bool Get(const CacheKey& key, int64_t maxAgeSeconds, CachedAnswer& out) = 0;
  // Stores (or replaces) an answer, stamped now. Failures are reported
  // once on standard error and otherwise ignored: the cache only saves
  // queries. Safe from any thread.
  virtual void Put(const CacheKey& key, const CachedAnswer& answer) = 0;
  virtual CacheStats Stats(int64_t maxAgeSeconds) = 0;
  // Removes entries older than maxAgeSeconds (all with 0); how many.
  virtual int64_t Prune(int64_t maxAgeSeconds) = 0;
};

// Trimmed, every run of white space one space: a sentence re-flowed in the
// document is the same query.
std::u16string NormaliseSentence(std::u16string_view text);

int64_t NowSeconds();

}  // namespace zqe::cli
