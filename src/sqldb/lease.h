#pragma once

// Internals shared by the handle, transactions and result sets: the lock on the one connection
// and prepared statements that go back to the connection's cache.

#include <utility>

struct sqlite3_stmt;

namespace talvor::sqldb::detail {

class Conn;
struct CacheEntry;

// Holds the connection's lock; releases it on destruction. Stays on the thread that took it.
class Lease {
 public:
  Lease() = default;
  explicit Lease(Conn* conn) : conn_(conn) {}
  Lease(Lease&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Lease& operator=(Lease&& o) noexcept {
    if (this != &o) {
      Release();
      conn_ = std::exchange(o.conn_, nullptr);
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { Release(); }

  void Release();
  explicit operator bool() const { return conn_ != nullptr; }

 private:
  Conn* conn_ = nullptr;
};

// A prepared statement; reset and returned to the cache (or finalized) on destruction.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3_stmt* st, CacheEntry* entry) : st_(st), entry_(entry) {}
  Stmt(Stmt&& o) noexcept
      : st_(std::exchange(o.st_, nullptr)), entry_(std::exchange(o.entry_, nullptr)) {}
  Stmt& operator=(Stmt&& o) noexcept {
    if (this != &o) {
      Reset();
      st_ = std::exchange(o.st_, nullptr);
      entry_ = std::exchange(o.entry_, nullptr);
    }
    return *this;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { Reset(); }

  sqlite3_stmt* get() const { return st_; }
  void Reset();

 private:
  sqlite3_stmt* st_ = nullptr;
  CacheEntry* entry_ = nullptr;  // the cache slot it came from, or null (finalize)
};

}  // namespace talvor::sqldb::detail
