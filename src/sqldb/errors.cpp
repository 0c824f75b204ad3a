/*
 * Builds the layer's error values: fixed sentinels, and errors for SQLite result codes that carry
 * a SQLiteError payload with the primary code, the extended code and a message. PrimaryCode reads
 * that payload back from any error chain.
 */
#include "sqldb/errors.h"

#include "sqldb/sqlite.h"

namespace talvor::sqldb {

const base::Error kErrNoRows = base::NewError("sql: no rows in result set");
const base::Error kErrClosed = base::NewError("sql: database is closed");
const base::Error kErrConnInUse = base::NewError("sql: connection already in use by this thread");

base::Error SQLiteFailure(int extended_code, std::string message) {
  // With no message of the caller's, SQLite's generic text for the code is used.
  if (message.empty()) message = sqlite3_errstr(extended_code);
  // The primary code is the low byte of the extended one: SQLITE_CONSTRAINT_UNIQUE (2067) & 0xff
  // gives SQLITE_CONSTRAINT (19).
  SQLiteError payload{extended_code & 0xff, extended_code, message};
  return base::Error::Typed(std::move(message), std::move(payload));
}

base::Error SQLiteFailure(sqlite3* db, int rc) {
  // The connection's extended code is more precise than rc; prefer it when it agrees.
  int ext = rc;
  std::string message;
  if (db != nullptr) {
    int conn_ext = sqlite3_extended_errcode(db);
    // The connection's code is taken only when its primary part matches rc; otherwise rc is kept
    // as given.
    if ((conn_ext & 0xff) == (rc & 0xff)) ext = conn_ext;
    message = sqlite3_errmsg(db);
  }
  return SQLiteFailure(ext, std::move(message));
}

int PrimaryCode(const base::Error& err) {
  const SQLiteError* e = base::As<SQLiteError>(err);
  // 0, SQLITE_OK's value, when the chain holds no SQLite payload.
  return e ? e->code : 0;
}

}  // namespace talvor::sqldb
