#pragma once

// Errors of the SQL access layer. A failure reported by SQLite carries a SQLiteError payload
// (found with base::As<SQLiteError>) whose text is SQLite's own message.

#include <string>

#include "base/error.h"

struct sqlite3;

namespace talvor::sqldb {

// A query that should give one row gave none.
extern const base::Error kErrNoRows;  // "sql: no rows in result set"

// The handle was used after Close.
extern const base::Error kErrClosed;  // "sql: database is closed"

// A thread that already holds the connection (an open transaction or an unfinished result set)
// asked for it again outside that transaction or result set. Waiting would deadlock.
extern const base::Error kErrConnInUse;  // "sql: connection already in use by this thread"

struct SQLiteError {
  int code = 0;           // primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...)
  int extended_code = 0;  // extended result code (SQLITE_BUSY_SNAPSHOT, ...)
  std::string message;    // SQLite's message
};

// The error for result code `rc` on `db` (which may be null when the open itself failed).
base::Error SQLiteFailure(sqlite3* db, int rc);

// The error for an extended result code with a message of the caller's.
base::Error SQLiteFailure(int extended_code, std::string message);

// The primary result code of the first SQLiteError in err's chain; 0 when there is none.
int PrimaryCode(const base::Error& err);

}  // namespace talvor::sqldb
