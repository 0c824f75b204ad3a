/*
 * Opens a SQLite database, optionally with a raw key, into a single Conn and exposes it as DB and
 * Tx. Each DB call takes the connection's lease for its own length; Begin instead moves the lease
 * into the Tx, so the connection stays locked to that transaction until Commit, Rollback or
 * destruction releases it.
 */
#include "sqldb/db.h"

#include <array>
#include <cstring>

#include "sqldb/conn.h"
#include "sqldb/sqlite.h"
#include "sqldb/unicode_lower.h"

namespace talvor::sqldb {

const base::Error kErrTxDone =
    base::NewError("sql: transaction has already been committed or rolled back");

DB::DB(std::string path, std::unique_ptr<detail::Conn> conn)
    : path_(std::move(path)), conn_(std::move(conn)) {}

DB::~DB() { (void)Close(); }

namespace {

// SQLCipher takes a raw key (no passphrase derivation) in the form x'<64 hex digits>'. The
// text only lives in this buffer, which is wiped afterwards.
int ApplyRawKey(sqlite3* db, std::span<const unsigned char> key) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for x, two quotes and two hex digits per key byte; Open has checked the key is exactly
  // kRawKeySize bytes, so the text fills the buffer exactly.
  std::array<char, 2 * kRawKeySize + 3> text;
  std::size_t n = 0;
  text[n++] = 'x';
  text[n++] = '\'';
  for (unsigned char b : key) {
    text[n++] = kHex[b >> 4];
    text[n++] = kHex[b & 0xf];
  }
  text[n++] = '\'';
  int rc = sqlite3_key_v2(db, "main", text.data(), static_cast<int>(n));
  // explicit_bzero is not dropped by the optimizer even though text is dead afterwards.
  explicit_bzero(text.data(), text.size());
  return rc;
}

}  // namespace

base::Result<std::unique_ptr<DB>> DB::Open(std::string path, const OpenOptions& options) {
  // c_str would cut such a path short at the NUL and open a different file.
  if (path.find('\0') != std::string::npos) {
    return base::NewError("sql: database path contains a NUL byte");
  }
  // An empty key means no key is applied.
  if (!options.key.empty() && options.key.size() != kRawKeySize) {
    return base::Errorf("sql: raw key must be {} bytes, got {}", kRawKeySize, options.key.size());
  }
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // Create is ignored for a read-only open.
  if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
  // The DB's own mutex serialises every use of the connection.
  flags |= SQLITE_OPEN_NOMUTEX;

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    base::Error err = SQLiteFailure(raw, rc);
    sqlite3_close_v2(raw);
    return err;
  }
  // Wrapped before any further step, so each later error return closes the handle through ~Conn.
  auto conn = std::make_unique<detail::Conn>(raw);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, options.busy_timeout_ms);
  if (!options.key.empty()) {
    rc = ApplyRawKey(raw, options.key);
    if (rc != SQLITE_OK) return SQLiteFailure(raw, rc);
  }
  rc = RegisterUnicodeLower(raw);
  if (rc != SQLITE_OK) return SQLiteFailure(raw, rc);
  // Runs without a lease because no other thread can reach the connection yet.
  for (const std::string& stmt : options.setup) {
    auto res = conn->Exec(stmt, {});
    if (!res.ok()) return std::move(res).error();
  }
  return std::unique_ptr<DB>(new DB(std::move(path), std::move(conn)));
}

base::Error DB::Close() {
  if (!conn_) return {};
  auto lease = conn_->Acquire();
  // Closing twice is no error; closing from the thread that holds a lease, such as during an open
  // Tx, returns kErrConnInUse.
  if (!lease.ok()) return base::Is(lease.error(), kErrClosed) ? base::Error() : lease.error();
  base::Error err = conn_->Close();
  lease->Release();
  return err;
}

base::Result<ExecResult> DB::ExecArgs(std::string_view sql, std::span<const Arg> args) {
  TALVOR_ASSIGN_OR_RETURN(detail::Lease lease, conn_->Acquire());
  return conn_->Exec(sql, args);
}

Rows DB::QueryArgs(std::string_view sql, std::span<const Arg> args) {
  auto lease = conn_->Acquire();
  if (!lease.ok()) return detail::Conn::Failed(lease.error());
  return conn_->Query(std::move(lease).value(), sql, args);
}

sqlite3* DB::raw() const { return conn_->db(); }

base::Result<Tx> DB::Begin(TxMode mode) {
  TALVOR_ASSIGN_OR_RETURN(detail::Lease lease, conn_->Acquire());
  // BEGIN runs under the lease, which then moves into the Tx.
  auto res = conn_->Exec(mode == TxMode::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN", {});
  if (!res.ok()) return std::move(res).error();
  return Tx(conn_.get(), std::move(lease));
}

Tx::~Tx() {
  // An unfinished transaction is rolled back on destruction, its error discarded.
  if (lease_) (void)Rollback();
}

base::Error Tx::Finish(bool rollback) {
  if (!lease_) return kErrTxDone;
  base::Error err;
  // A statement error may already have ended the transaction; rolling back again is no error.
  if (!rollback || !sqlite3_get_autocommit(conn_->db())) {
    auto res = conn_->Exec(rollback ? "ROLLBACK" : "COMMIT", {});
    if (!res.ok()) err = std::move(res).error();
  }
  // A failed COMMIT can leave the transaction open (SQLITE_BUSY); it is over for the caller,
  // so it is rolled back before the connection is given up.
  if (!conn_->closed() && !sqlite3_get_autocommit(conn_->db())) (void)conn_->Exec("ROLLBACK", {});
  lease_.Release();
  return err;
}

base::Error Tx::Commit() { return Finish(false); }

base::Error Tx::Rollback() { return Finish(true); }

base::Result<ExecResult> Tx::ExecArgs(std::string_view sql, std::span<const Arg> args) {
  if (!lease_) return kErrTxDone;
  return conn_->Exec(sql, args);
}

Rows Tx::QueryArgs(std::string_view sql, std::span<const Arg> args) {
  if (!lease_) return detail::Conn::Failed(kErrTxDone);
  // An empty lease goes to Rows because the Tx already holds the connection's lock.
  return conn_->Query({}, sql, args);
}

}  // namespace talvor::sqldb
