/*
 * Reads query results. Row reads the current row of a prepared statement and converts columns for
 * Scan. Rows steps the statement while holding the connection's lease. Rows::Close resets the
 * statement and then releases the lease, and it runs on an error at construction, at the end of
 * the rows and on a step failure, so a Rows whose reading has finished no longer holds the
 * connection. Conversion errors name the column by index and by name.
 */
#include "sqldb/rows.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "sqldb/conn.h"
#include "sqldb/sqlite.h"

namespace talvor::sqldb {
namespace {

base::Error ScanError(sqlite3_stmt* st, int i, std::string_view what) {
  // The column name can be null, and it is then printed as empty.
  const char* name = sqlite3_column_name(st, i);
  return base::Errorf("sql: Scan error on column index {}, name \"{}\": {}", i,
                      name ? name : "", what);
}

// Names a SQLite storage class in the wording of the Scan error messages; any other value,
// including SQLITE_NULL, is "NULL".
const char* TypeName(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "int64";
    case SQLITE_FLOAT:
      return "float64";
    case SQLITE_TEXT:
      return "string";
    case SQLITE_BLOB:
      return "[]byte";
    default:
      return "NULL";
  }
}

}  // namespace

int Row::ColumnCount() const { return sqlite3_column_count(st_); }

std::string_view Row::ColumnName(int i) const {
  const char* n = sqlite3_column_name(st_, i);
  return n ? std::string_view(n) : std::string_view();
}

bool Row::IsNull(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }

std::int64_t Row::Int64(int i) const { return sqlite3_column_int64(st_, i); }

double Row::Double(int i) const { return sqlite3_column_double(st_, i); }

std::string_view Row::Text(int i) const {
  const unsigned char* t = sqlite3_column_text(st_, i);
  // A NULL column gives a null pointer, which becomes an empty view.
  if (t == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(t),
                          static_cast<std::size_t>(sqlite3_column_bytes(st_, i)));
}

std::span<const unsigned char> Row::BlobBytes(int i) const {
  const void* b = sqlite3_column_blob(st_, i);
  if (b == nullptr) return {};
  return {static_cast<const unsigned char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(st_, i))};
}

base::Error Row::CheckScanCount(std::size_t n) const {
  // Every Scan needs exactly one destination per column: two columns and one destination is an
  // error.
  const auto have = static_cast<std::size_t>(ColumnCount());
  if (n != have) {
    return base::Errorf("sql: expected {} destination arguments in Scan, not {}", have, n);
  }
  return {};
}

base::Error Row::ScanColumn(int i, std::int64_t& out) const {
  switch (sqlite3_column_type(st_, i)) {
    case SQLITE_INTEGER:
      out = sqlite3_column_int64(st_, i);
      return {};
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(st_, i);
      // Only whole values within ±9.2e18 convert, inside the int64 range, so the cast cannot
      // overflow: 3.0 gives 3, while 2.5 is refused.
      if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) {
        out = static_cast<std::int64_t>(d);
        return {};
      }
      return ScanError(st_, i, "converting float64 to int64: not an integer");
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      std::string_view t = Text(i);
      std::int64_t v = 0;
      // from_chars must consume the whole text, so "12" converts but "abc", " 12" and "" do not.
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      if (ec != std::errc() || end != t.data() + t.size() || t.empty()) {
        return ScanError(st_, i, "converting string to int64: invalid syntax");
      }
      out = v;
      return {};
    }
    default:
      return ScanError(st_, i, "converting NULL to int64 is unsupported");
  }
}

base::Error Row::ScanColumn(int i, int& out) const {
  std::int64_t v = 0;
  TALVOR_RETURN_IF_ERROR(ScanColumn(i, v));
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    return ScanError(st_, i, "converting int64 to int: value out of range");
  }
  out = static_cast<int>(v);
  return {};
}

base::Error Row::ScanColumn(int i, bool& out) const {
  // NULL is checked here first so the message names bool rather than int64.
  if (sqlite3_column_type(st_, i) == SQLITE_NULL) {
    return ScanError(st_, i, "converting NULL to bool is unsupported");
  }
  std::int64_t v = 0;
  TALVOR_RETURN_IF_ERROR(ScanColumn(i, v));
  // Only 0 and 1 are accepted: 2 is refused rather than read as true.
  if (v != 0 && v != 1) return ScanError(st_, i, "converting int64 to bool: not 0 or 1");
  out = v == 1;
  return {};
}

base::Error Row::ScanColumn(int i, double& out) const {
  int type = sqlite3_column_type(st_, i);
  // Integers widen to double; text and blobs are never parsed.
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    out = sqlite3_column_double(st_, i);
    return {};
  }
  return ScanError(st_, i, fmt::format("converting {} to float64 is unsupported", TypeName(type)));
}

base::Error Row::ScanColumn(int i, std::string& out) const {
  if (sqlite3_column_type(st_, i) == SQLITE_NULL) {
    return ScanError(st_, i, "converting NULL to string is unsupported");
  }
  out.assign(Text(i));
  return {};
}

base::Error Row::ScanColumn(int i, std::vector<unsigned char>& out) const {
  // A NULL column or an empty blob both give an empty vector, since BlobBytes returns an empty
  // span for a null pointer.
  auto b = BlobBytes(i);
  out.assign(b.begin(), b.end());
  return {};
}

Rows::Rows(detail::Lease lease, detail::Stmt stmt, base::Error err)
    : lease_(std::move(lease)), stmt_(std::move(stmt)), err_(std::move(err)) {
  row_.st_ = stmt_.get();
  // A Rows built with an error is closed at once, so it holds neither the statement nor the
  // connection.
  if (err_) Close();
}

bool Rows::Next() {
  // Once done, Next keeps returning false without stepping again.
  if (done_ || stmt_.get() == nullptr) return false;
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE closes with no error; this is how reading to the end frees the connection.
  if (rc != SQLITE_DONE) err_ = SQLiteFailure(sqlite3_db_handle(stmt_.get()), rc);
  Close();
  return false;
}

void Rows::Close() {
  done_ = true;
  row_.st_ = nullptr;
  // The statement is reset before the lease is released, so it goes back to the cache while the
  // connection is still held.
  stmt_.Reset();
  lease_.Release();
}

base::Error SingleRow::NoRows() { return kErrNoRows; }

}  // namespace talvor::sqldb
