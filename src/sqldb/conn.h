#pragma once

// The connection behind a DB (internal to the package).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/error.h"
#include "base/result.h"
#include "sqldb/args.h"
#include "sqldb/db.h"
#include "sqldb/lease.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talvor::sqldb::detail {

struct CacheEntry {
  sqlite3_stmt* st = nullptr;
  bool in_use = false;
  std::uint64_t last_used = 0;  // the connection's use counter when last handed out
};

class Conn {
 public:
  explicit Conn(sqlite3* db) : db_(db) {}
  ~Conn();

  // Takes the lock. Fails when the calling thread holds it already, or after Close.
  base::Result<Lease> Acquire();

  // Everything below runs with the lock held.

  base::Result<ExecResult> Exec(std::string_view sql, std::span<const Arg> args);
  Rows Query(Lease lease, std::string_view sql, std::span<const Arg> args);
  // A result set that only reports err.
  static Rows Failed(base::Error err) { return Rows({}, {}, std::move(err)); }
  // Closes the connection; the cache is emptied first.
  base::Error Close();
  sqlite3* db() const { return db_; }
  bool closed() const { return db_ == nullptr; }

 private:
  friend class Lease;
  friend class Stmt;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Prepares the first statement of sql; `rest` gets the text after it. A single-statement
  // text is served from (and kept in) the cache. A blank or comment-only text gives a null
  // statement.
  base::Result<Stmt> Prepare(std::string_view sql, std::string_view& rest);
  base::Error Bind(sqlite3_stmt* st, std::span<const Arg> args);
  // Makes room in a full cache by finalizing the least recently used idle statement; false
  // when every cached statement is in use.
  bool EvictOne();
  void Unlock();

  sqlite3* db_;
  std::mutex mu_;
  std::atomic<std::thread::id> owner_{};
  std::unordered_map<std::string, CacheEntry, Hash, std::equal_to<>> cache_;
  std::uint64_t uses_ = 0;
};

inline constexpr std::size_t kStmtCacheSize = 64;

// "sql: expected %d arguments, got %d"
base::Error ArgCountError(std::size_t want, std::size_t got);

}  // namespace talvor::sqldb::detail
