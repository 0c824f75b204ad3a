/*
 * Registers a one-argument SQL function that lowercases its UTF-8 text with base::ToLower, giving
 * NULL for NULL and an out-of-memory error when SQLite cannot produce the text.
 */
#include "sqldb/unicode_lower.h"

#include <string>
#include <string_view>

#include "base/strings.h"
#include "sqldb/db.h"
#include "sqldb/sqlite.h"

namespace talvor::sqldb {
namespace {

void UnicodeLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (p == nullptr) {  // out of memory
    sqlite3_result_error_nomem(ctx);
    return;
  }
  // The byte count is read after sqlite3_value_text, so it measures the UTF-8 form that call
  // returned.
  std::string_view in(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  std::string out = base::ToLower(in);
  // SQLITE_TRANSIENT makes SQLite copy the result, since `out` is destroyed on return.
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

int RegisterUnicodeLower(sqlite3* db) {
  return sqlite3_create_function_v2(db, std::string(kUnicodeLowerFunction).c_str(), 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, UnicodeLower, nullptr, nullptr, nullptr);
}

}  // namespace talvor::sqldb
