#pragma once

// Opening the encrypted history database file: the key, the one-time conversion of a plaintext
// history left by earlier versions, the encrypted open and the typed failures. Migrations are
// not run here (Open does that).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "history/key_store.h"
#include "sqldb/db.h"

namespace talvor::history {

inline constexpr std::string_view kDatabaseFileName = "history.db";

// The linked SQLite library answers "PRAGMA cipher_version" with nothing: it cannot encrypt.
extern const base::Error kErrSQLCipherUnavailable;  // "SQLCipher unavailable"

// How long every history connection waits for a lock held elsewhere before it gives up (SQLite's
// busy timeout): 5 s unless changed. Tests that wait it out on purpose shorten it.
std::chrono::milliseconds BusyTimeout();
void SetBusyTimeout(std::chrono::milliseconds timeout);

// Opens (creating when missing) the history database at `path`, encrypted with the stored key.
// A plaintext SQLite file is converted first. Failures are typed open issues with a report
// beside the database, except those of the file system around it (see WrapOpenFailure).
base::Result<std::unique_ptr<sqldb::DB>> OpenDB(std::string_view path,
                                                const HistoryKeyStore& keys =
                                                    DefaultHistoryKeyStore());

// Opens `path` with the key (64 hexadecimal digits) used as a raw key, checks that the key
// reads the file, and switches foreign-key enforcement on. Errors are returned untyped.
base::Result<std::unique_ptr<sqldb::DB>> OpenEncryptedDB(std::string_view path,
                                                         std::string_view key);

// Opens an existing plaintext file with foreign-key enforcement. A connection that is to attach
// a new database must be opened with `create`: attached files take the connection's flags.
base::Result<std::unique_ptr<sqldb::DB>> OpenPlaintextDB(std::string_view path,
                                                         bool create = false);

// Checks that the library encrypts and that the key fits the file (the first page read).
base::Error ValidateSQLCipherDB(sqldb::DB& db);

// Switches foreign-key enforcement on and checks that it is on.
base::Error EnableForeignKeys(sqldb::DB& db);

// True when the file starts with the 16-byte SQLite header "SQLite format 3\0".
bool PlaintextSQLiteFile(std::string_view path);

// "PRAGMA integrity_check" must answer exactly "ok".
base::Error CheckIntegrity(sqldb::DB& db);

// The typed "history_encryption_unavailable" error.
base::Error EncryptionUnavailableError(std::string_view db_path, const base::Error& cause);

// An open failure as an error: a cause that already carries an issue gets "history: "; a
// SQLite failure that classifies becomes an issue with a report; anything else is
// "history: open: <cause>". Nil for nil.
base::Error WrapOpenFailure(std::string_view db_path, const base::Error& cause);

// The one-line text when the error carries one, else the error's own text; "" for nil.
std::string FormatOpenError(const base::Error& err);

}  // namespace talvor::history
