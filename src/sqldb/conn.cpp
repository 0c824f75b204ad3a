/*
 * Implements the locked SQLite connection: Acquire hands out a Lease holding the mutex, Exec runs
 * every statement in a text, and Query prepares one statement and gives it with the lease to Rows.
 * Prepare keeps single-statement texts in a cache capped at kStmtCacheSize, and a Stmt either
 * returns its entry to idle or finalizes an uncached statement on Reset.
 */
#include "sqldb/conn.h"

#include <cctype>

#include <fmt/format.h>

#include "sqldb/sqlite.h"

namespace talvor::sqldb::detail {
namespace {

bool Blank(std::string_view s) {
  for (char c : s) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

base::Error ArgCountError(std::size_t want, std::size_t got) {
  return base::Errorf("sql: expected {} arguments, got {}", want, got);
}

void Lease::Release() {
  // Exchanging first makes a second Release do nothing.
  if (conn_ != nullptr) std::exchange(conn_, nullptr)->Unlock();
}

void Stmt::Reset() {
  if (st_ == nullptr) return;
  // A cached statement is kept: reset, its bindings cleared and its entry marked idle; an uncached
  // one is finalized.
  if (entry_ != nullptr) {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    entry_->in_use = false;
  } else {
    sqlite3_finalize(st_);
  }
  st_ = nullptr;
  entry_ = nullptr;
}

Conn::~Conn() { (void)Close(); }

base::Result<Lease> Conn::Acquire() {
  const std::thread::id me = std::this_thread::get_id();
  // std::mutex is not recursive, so a thread that already holds a lease, for example through an
  // open Tx, gets kErrConnInUse instead of blocking on itself.
  if (owner_.load(std::memory_order_relaxed) == me) return kErrConnInUse;
  mu_.lock();
  if (db_ == nullptr) {
    mu_.unlock();
    return kErrClosed;
  }
  owner_.store(me, std::memory_order_relaxed);
  return Lease(this);
}

void Conn::Unlock() {
  // Cleared before the unlock so it never overwrites the id the next holder stores.
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  mu_.unlock();
}

base::Error Conn::Close() {
  if (db_ == nullptr) return {};
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.st);
  cache_.clear();
  int rc = sqlite3_close_v2(db_);
  // Nulled even when closing fails, so later Acquire and Exec calls report kErrClosed.
  db_ = nullptr;
  if (rc != SQLITE_OK) return SQLiteFailure(nullptr, rc);
  return {};
}

bool Conn::EvictOne() {
  auto victim = cache_.end();
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (!it->second.in_use &&
        (victim == cache_.end() || it->second.last_used < victim->second.last_used)) {
      victim = it;
    }
  }
  if (victim == cache_.end()) return false;
  sqlite3_finalize(victim->second.st);
  cache_.erase(victim);
  return true;
}

base::Result<Stmt> Conn::Prepare(std::string_view sql, std::string_view& rest) {
  // The transparent Hash looks the view up without building a string. An entry already in use
  // falls through to a fresh statement, which is never cached since the text is already a key, and
  // is finalized on Reset.
  if (auto it = cache_.find(sql); it != cache_.end() && !it->second.in_use) {
    it->second.in_use = true;
    it->second.last_used = ++uses_;
    rest = {};
    return Stmt(it->second.st, &it->second);
  }
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  // A statement that may be cached is prepared as long-lived. Statements run once (a
  // migration's) must not keep the cache full for the connection's whole life, so the least
  // recently used one makes way.
  const bool whole_text_cacheable =
      !cache_.contains(sql) && (cache_.size() < kStmtCacheSize || EvictOne());
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              whole_text_cacheable ? SQLITE_PREPARE_PERSISTENT : 0, &st, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return SQLiteFailure(db_, rc);
  }
  rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (st == nullptr) return Stmt();
  // Cached only when nothing but blanks follows; in Exec's loop that is the last statement, keyed
  // by its own suffix of the text.
  if (whole_text_cacheable && Blank(rest)) {
    rest = {};
    auto [it, inserted] = cache_.emplace(std::string(sql), CacheEntry{st, true, ++uses_});
    return Stmt(st, &it->second);
  }
  return Stmt(st, nullptr);
}

base::Error Conn::Bind(sqlite3_stmt* st, std::span<const Arg> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    const int idx = static_cast<int>(i + 1);
    int rc = SQLITE_OK;
    switch (a.kind()) {
      case Arg::Kind::kNull:
        rc = sqlite3_bind_null(st, idx);
        break;
      case Arg::Kind::kInt:
        rc = sqlite3_bind_int64(st, idx, a.int_value());
        break;
      case Arg::Kind::kDouble:
        rc = sqlite3_bind_double(st, idx, a.double_value());
        break;
      // SQLite binds a null data pointer as NULL; an empty view may have one.
      case Arg::Kind::kText:
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the Arg views need only live until Bind
        // returns.
        rc = sqlite3_bind_text64(st, idx, a.bytes().data() ? a.bytes().data() : "",
                                 a.bytes().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      case Arg::Kind::kBlob:
        // A null blob pointer binds a zero-length blob, so an empty Blob stays a BLOB rather than
        // NULL.
        rc = a.bytes().data() ? sqlite3_bind_blob64(st, idx, a.bytes().data(), a.bytes().size(),
                                                    SQLITE_TRANSIENT)
                              : sqlite3_bind_zeroblob64(st, idx, 0);
        break;
    }
    if (rc != SQLITE_OK) return SQLiteFailure(db_, rc);
  }
  return {};
}

base::Result<ExecResult> Conn::Exec(std::string_view sql, std::span<const Arg> args) {
  if (db_ == nullptr) return kErrClosed;
  ExecResult result;
  std::size_t used = 0;
  std::string_view rest = sql;
  while (!Blank(rest)) {
    std::string_view next;
    TALVOR_ASSIGN_OR_RETURN(Stmt stmt, Prepare(rest, next));
    rest = next;
    if (stmt.get() == nullptr) continue;  // only a comment
    const auto want = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt.get()));
    const bool last = Blank(rest);
    // Each statement takes the next want arguments. For "INSERT ... (?); UPDATE ... ?" with 3
    // arguments the first takes 1; the last needs 1 more, and 1 + 1 = 2 differs from 3, giving
    // "expected 2, got 3".
    if (used + want > args.size() || (last && used + want != args.size())) {
      return ArgCountError(used + want, args.size());
    }
    TALVOR_RETURN_IF_ERROR(Bind(stmt.get(), args.subspan(used, want)));
    used += want;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return SQLiteFailure(db_, rc);
    // Overwritten for each statement, so the result describes the last one.
    result.rows_affected = sqlite3_changes64(db_);
    result.last_insert_id = sqlite3_last_insert_rowid(db_);
  }
  // Catches extra arguments when the text is blank, or when it ends in a comment, which keeps the
  // last real statement from being marked last.
  if (used != args.size()) return ArgCountError(used, args.size());
  return result;
}

Rows Conn::Query(Lease lease, std::string_view sql, std::span<const Arg> args) {
  if (db_ == nullptr) return Rows({}, {}, kErrClosed);
  std::string_view rest;
  auto stmt = Prepare(sql, rest);
  if (!stmt.ok()) return Rows({}, {}, stmt.error());
  if (stmt->get() == nullptr) {
    return Rows({}, {}, base::NewError("sql: query has no statement"));
  }
  if (!Blank(rest)) {
    // Only a trailing comment may follow.
    std::string_view after;
    auto extra = Prepare(rest, after);
    if (!extra.ok()) return Rows({}, {}, extra.error());
    if (extra->get() != nullptr) {
      return Rows({}, {}, base::NewError("sql: query has more than one statement"));
    }
  }
  const auto want = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt->get()));
  if (want != args.size()) return Rows({}, {}, ArgCountError(want, args.size()));
  if (base::Error err = Bind(stmt->get(), args)) return Rows({}, {}, err);
  return Rows(std::move(lease), std::move(stmt).value(), {});
}

}  // namespace talvor::sqldb::detail
