#pragma once

struct sqlite3;

namespace talvor::sqldb {

// Registers unicode_lower(text) on the connection; returns SQLite's result code.
int RegisterUnicodeLower(sqlite3* db);

}  // namespace talvor::sqldb
