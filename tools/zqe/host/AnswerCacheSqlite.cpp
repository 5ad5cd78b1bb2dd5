// The answer cache in a SQLite file (builds that have SQLite).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "host/AnswerCache.h"
#include "platform/Text.h"

namespace zqe::cli {

namespace {

// The primary key over the four key columns makes INSERT OR REPLACE keep one row per key. The
// stored_at index serves the age tests in Get, Stats and Prune. IF NOT EXISTS lets every Open run
// this on an existing file.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS answers ("
    " engine TEXT NOT NULL, sentence TEXT NOT NULL, strict INTEGER NOT NULL, filter TEXT NOT NULL,"
    " hit INTEGER NOT NULL, engine_name TEXT NOT NULL, url TEXT NOT NULL, display_url TEXT NOT NULL,"
    " snippet TEXT NOT NULL, match_ms INTEGER NOT NULL, stored_at INTEGER NOT NULL,"
    " PRIMARY KEY (engine, sentence, strict, filter));"
    "CREATE INDEX IF NOT EXISTS answers_stored_at ON answers (stored_at);";

// One statement, finalised however the call ends.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, which operator bool reports. Finalising a null statement
  // is a no-op in SQLite, so the destructor needs no test.
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so callers may bind temporaries such as the
  // results of U16ToUtf8.
  void Text(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void Int(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // A NULL column gives an empty string. The length comes from sqlite3_column_bytes, so the text
  // is not cut at an embedded NUL.
  std::string ColumnText(int i) const {
    const auto* p = sqlite3_column_text(stmt_, i);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteCache : public AnswerCache {
 public:
  SqliteCache(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteCache() override { sqlite3_close(db_); }

  // Age is tested in SQL as stored_at >= now - maxAge. With maxAge 86400 and now 1000000, only
  // rows stored at 913600 or later are returned.
  bool Get(const CacheKey& key, int64_t maxAge, CachedAnswer& out) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_,
                 "SELECT hit, engine_name, url, display_url, snippet, match_ms, stored_at FROM answers"
                 " WHERE engine=?1 AND sentence=?2 AND strict=?3 AND filter=?4 AND stored_at>=?5");
    if (!st) return false;
    Bind(st, key);
    st.Int(5, NowSeconds() - maxAge);
    // No row and a step error both read as a miss.
    if (sqlite3_step(st.get()) != SQLITE_ROW) return false;
    out.hit = sqlite3_column_int(st.get(), 0) != 0;
    out.engineName = st.ColumnText(1);
    out.url = Utf8ToU16(st.ColumnText(2));
    out.displayUrl = Utf8ToU16(st.ColumnText(3));
    out.snippet = Utf8ToU16(st.ColumnText(4));
    out.matchMs = sqlite3_column_int64(st.get(), 5);
    out.storedAt = sqlite3_column_int64(st.get(), 6);
    return true;
  }

  void Put(const CacheKey& key, const CachedAnswer& a) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement st(db_,
                 "INSERT OR REPLACE INTO answers (engine, sentence, strict, filter, hit, engine_name, url,"
                 " display_url, snippet, match_ms, stored_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    // rc stays SQLITE_ERROR when the prepare failed, so that case also reaches the warning below.
    int rc = SQLITE_ERROR;
    if (st) {
      Bind(st, key);
      st.Int(5, a.hit ? 1 : 0);
      st.Text(6, a.engineName);
      st.Text(7, U16ToUtf8(a.url));
      st.Text(8, U16ToUtf8(a.displayUrl));
      st.Text(9, U16ToUtf8(a.snippet));
      st.Int(10, a.matchMs);
      st.Int(11, NowSeconds());
      rc = sqlite3_step(st.get());
    }
    // warned_ is per cache object, so a long run prints at most one such warning however many
    // stores fail.
    if (rc != SQLITE_DONE && !warned_) {
      warned_ = true;
      std::fprintf(stderr, "zqe: warning: cannot store answers in %s: %s\n", path_.c_str(), sqlite3_errmsg(db_));
    }
  }

  CacheStats Stats(int64_t maxAge) override {
    std::lock_guard<std::mutex> lock(mutex_);
    CacheStats s;
    Statement st(db_,
                 "SELECT COUNT(*), COALESCE(SUM(hit),0), COALESCE(SUM(stored_at<?1),0), COALESCE(MIN(stored_at),0),"
                 " COALESCE(MAX(stored_at),0) FROM answers");
    if (st) {
      st.Int(1, NowSeconds() - maxAge);
      if (sqlite3_step(st.get()) == SQLITE_ROW) {
        s.entries = sqlite3_column_int64(st.get(), 0);
        s.hits = sqlite3_column_int64(st.get(), 1);
        s.noHits = s.entries - s.hits;
        s.expired = sqlite3_column_int64(st.get(), 2);
        s.oldest = sqlite3_column_int64(st.get(), 3);
        s.newest = sqlite3_column_int64(st.get(), 4);
      }
    }
    std::error_code ec;
    // Only the main database file is measured; the WAL file beside it is not counted.
    const auto size = std::filesystem::file_size(path_, ec);
    s.fileBytes = ec ? 0 : static_cast<int64_t>(size);
    return s;
  }

  int64_t Prune(int64_t maxAge) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A maxAge of 0 or less deletes every row.
    Statement st(db_, maxAge > 0 ? "DELETE FROM answers WHERE stored_at<?1" : "DELETE FROM answers");
    if (!st) return 0;
    if (maxAge > 0) st.Int(1, NowSeconds() - maxAge);
    if (sqlite3_step(st.get()) != SQLITE_DONE) return 0;
    // Read before the checkpoint, so the count is that of the DELETE.
    const int64_t n = sqlite3_changes(db_);
    // Resets the WAL file to zero bytes after a delete.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    return n;
  }

 private:
  static void Bind(Statement& st, const CacheKey& key) {
    st.Text(1, key.engine);
    // Normalising here, in the one binder both Get and Put use, makes a reflowed sentence hit the
    // same row.
    st.Text(2, U16ToUtf8(NormaliseSentence(key.sentence)));
    st.Int(3, key.strict ? 1 : 0);
    st.Text(4, U16ToUtf8(key.filter));
  }

  std::mutex mutex_;
  sqlite3* db_;  // one connection, used under mutex_
  std::string path_;
  bool warned_ = false;  // guarded by mutex_
};

}  // namespace

bool AnswerCache::Available() { return true; }

std::string AnswerCache::DefaultPath() {
  std::string base;
  // XDG_CACHE_HOME wins; HOME/.cache is the fallback. Empty variables count as unset.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.cache";
  if (base.empty()) return {};
  return base + "/zqe/answers.sqlite";
}

std::unique_ptr<AnswerCache> AnswerCache::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A failure to create the folder is ignored here; sqlite3_open_v2 then fails and reports it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    error = "cannot open the answer cache " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // sqlite3_open_v2 may return a handle even when it fails; it must be closed, and closing null
    // does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // Other zqe processes may hold the file for a moment: wait for them
  // rather than fail. WAL lets readers go on while one process writes.
  sqlite3_busy_timeout(db, 30000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  // In WAL mode NORMAL loses at most the last answers on a power cut, never
  // the file: the cache only saves queries.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  char* msg = nullptr;
  // The schema runs on every open, so a new file gets its table and an old one keeps its rows.
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
    error = "cannot use the answer cache " + path + ": " + (msg ? msg : sqlite3_errmsg(db));
    sqlite3_free(msg);
    sqlite3_close(db);
    return nullptr;
  }
  return std::make_unique<SqliteCache>(db, path);
}

}  // namespace zqe::cli
