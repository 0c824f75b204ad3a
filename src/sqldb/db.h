#pragma once

// A thin access layer over SQLCipher. A DB owns one connection guarded by a mutex: statements
// from several threads run one at a time, a transaction holds the connection for its whole
// length, and an unfinished result set holds it until it is read to the end or closed.
// Parameters are always bound, never spliced into the SQL text.
//
// A Tx and an unfinished Rows stay on the thread that made them. A thread that holds the
// connection and asks the DB for it again gets kErrConnInUse instead of a deadlock.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "sqldb/args.h"
#include "sqldb/errors.h"
#include "sqldb/lease.h"
#include "sqldb/rows.h"

struct sqlite3;

namespace talvor::sqldb {

struct ExecResult {
  std::int64_t last_insert_id = 0;
  std::int64_t rows_affected = 0;  // of the last statement
};

// What both the handle and a transaction offer.
class Queryer {
 public:
  // Executes every statement of `sql` in turn, binding the arguments in order.
  template <class... A>
  base::Result<ExecResult> Exec(std::string_view sql, const A&... args) {
    const std::array<Arg, sizeof...(A)> a{Arg(args)...};
    return ExecArgs(sql, a);
  }
  template <class... A>
  Rows Query(std::string_view sql, const A&... args) {
    const std::array<Arg, sizeof...(A)> a{Arg(args)...};
    return QueryArgs(sql, a);
  }
  template <class... A>
  SingleRow QueryRow(std::string_view sql, const A&... args) {
    const std::array<Arg, sizeof...(A)> a{Arg(args)...};
    return SingleRow(QueryArgs(sql, a));
  }

  virtual base::Result<ExecResult> ExecArgs(std::string_view sql, std::span<const Arg> args) = 0;
  // One statement whose rows are read through the result.
  virtual Rows QueryArgs(std::string_view sql, std::span<const Arg> args) = 0;
  SingleRow QueryRowArgs(std::string_view sql, std::span<const Arg> args) {
    return SingleRow(QueryArgs(sql, args));
  }

 protected:
  ~Queryer() = default;
};

// The name of the SQL function that lower-cases text with Unicode's simple mapping (as Go's
// strings.ToLower): unicode_lower('ÄBC') is 'äbc'. SQLite's own lower() folds ASCII only.
inline constexpr std::string_view kUnicodeLowerFunction = "unicode_lower";

inline constexpr int kDefaultBusyTimeoutMs = 5000;
inline constexpr std::size_t kRawKeySize = 32;

struct OpenOptions {
  // A raw 256-bit cipher key (32 bytes), used as the key itself with no passphrase derivation;
  // empty for a plain database. It is handed to sqlite3_key_v2 before anything reads the file,
  // only viewed during Open, and never appears in SQL text.
  std::span<const unsigned char> key;
  // Statements run in order on the new connection, after the key.
  std::vector<std::string> setup;
  int busy_timeout_ms = kDefaultBusyTimeoutMs;
  bool create = true;  // create the file when it is missing
  bool read_only = false;
};

enum class TxMode {
  kImmediate,  // BEGIN IMMEDIATE: takes the write lock at once (waiting up to the busy timeout)
  kDeferred,   // BEGIN: for transactions that only read
};

class Tx;

class DB final : public Queryer {
 public:
  static base::Result<std::unique_ptr<DB>> Open(std::string path, const OpenOptions& options = {});
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Closes the connection; later calls fail with kErrClosed. Safe to call twice.
  base::Error Close();
  const std::string& path() const { return path_; }

  base::Result<ExecResult> ExecArgs(std::string_view sql, std::span<const Arg> args) override;
  Rows QueryArgs(std::string_view sql, std::span<const Arg> args) override;

  base::Result<Tx> Begin(TxMode mode = TxMode::kImmediate);

  // Runs fn in a transaction: committed when fn returns nil, rolled back otherwise (fn's error
  // is returned).
  template <class F>
  base::Error InTx(F&& fn, TxMode mode = TxMode::kImmediate);

  // The raw connection, for code that must call the C API itself (hold a Tx while using it).
  sqlite3* raw() const;

 private:
  DB(std::string path, std::unique_ptr<detail::Conn> conn);
  std::string path_;
  std::unique_ptr<detail::Conn> conn_;
};

class Tx final : public Queryer {
 public:
  Tx(Tx&& o) noexcept = default;
  Tx& operator=(Tx&&) = delete;
  ~Tx();

  base::Error Commit();
  base::Error Rollback();

  base::Result<ExecResult> ExecArgs(std::string_view sql, std::span<const Arg> args) override;
  Rows QueryArgs(std::string_view sql, std::span<const Arg> args) override;

 private:
  friend class DB;
  Tx(detail::Conn* conn, detail::Lease lease) : conn_(conn), lease_(std::move(lease)) {}
  base::Error Finish(bool rollback);

  detail::Conn* conn_ = nullptr;
  detail::Lease lease_;  // empty once committed or rolled back
};

// "sql: transaction has already been committed or rolled back"
extern const base::Error kErrTxDone;

template <class F>
base::Error DB::InTx(F&& fn, TxMode mode) {
  TALVOR_ASSIGN_OR_RETURN(Tx tx, Begin(mode));
  base::Error err = fn(tx);
  if (err) {
    (void)tx.Rollback();
    return err;
  }
  return tx.Commit();
}

}  // namespace talvor::sqldb
