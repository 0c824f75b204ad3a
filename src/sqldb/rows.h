#pragma once

// Reading result sets. A Rows holds the connection until it is read to its end or closed, so
// an operation reads every result set completely before it starts the next statement.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sqldb/lease.h"

struct sqlite3_stmt;

namespace talvor::sqldb {

// The current row of a Rows. Text and blob views stay valid until the next step.
class Row {
 public:
  int ColumnCount() const;
  std::string_view ColumnName(int i) const;
  bool IsNull(int i) const;
  std::int64_t Int64(int i) const;
  double Double(int i) const;
  std::string_view Text(int i) const;
  std::span<const unsigned char> BlobBytes(int i) const;

  // Reads the columns into `out`, in order; their number must equal the column count.
  // Supported: std::int64_t, int, bool, double, std::string, std::vector<unsigned char> and
  // std::optional of the first five (NULL reads as nullopt; into the others it is an error).
  template <class... T>
  base::Error Scan(T&... out) const {
    TALVOR_RETURN_IF_ERROR(CheckScanCount(sizeof...(T)));
    int i = 0;
    base::Error err;
    ((err ? void() : void(err = ScanColumn(i++, out))), ...);
    return err;
  }

 private:
  friend class Rows;
  base::Error CheckScanCount(std::size_t n) const;
  base::Error ScanColumn(int i, std::int64_t& out) const;
  base::Error ScanColumn(int i, int& out) const;
  base::Error ScanColumn(int i, bool& out) const;
  base::Error ScanColumn(int i, double& out) const;
  base::Error ScanColumn(int i, std::string& out) const;
  base::Error ScanColumn(int i, std::vector<unsigned char>& out) const;
  template <class T>
  base::Error ScanColumn(int i, std::optional<T>& out) const {
    if (IsNull(i)) {
      out.reset();
      return {};
    }
    T v{};
    TALVOR_RETURN_IF_ERROR(ScanColumn(i, v));
    out = std::move(v);
    return {};
  }

  sqlite3_stmt* st_ = nullptr;
};

class Rows {
 public:
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) = delete;
  ~Rows() { Close(); }

  // Steps to the next row; false at the end or on a failure (see Err). Reaching the end
  // releases the statement and the connection.
  bool Next();
  const Row& row() const { return row_; }
  template <class... T>
  base::Error Scan(T&... out) const {
    return row_.Scan(out...);
  }
  // The failure that ended the iteration, or nil.
  base::Error Err() const { return err_; }
  // Releases the statement and the connection; safe to call twice.
  void Close();

 private:
  friend class detail::Conn;
  Rows(detail::Lease lease, detail::Stmt stmt, base::Error err);

  detail::Lease lease_;  // empty when the rows run inside a transaction, which holds the lock
  detail::Stmt stmt_;    // destroyed before the lease
  Row row_;
  base::Error err_;
  bool done_ = false;
};

// The result of a query for one row, as Go's *sql.Row: Scan gives kErrNoRows when there is no
// row and the query's own error when it failed.
class SingleRow {
 public:
  explicit SingleRow(Rows rows) : rows_(std::move(rows)) {}
  template <class... T>
  base::Error Scan(T&... out) {
    TALVOR_RETURN_IF_ERROR(rows_.Err());
    if (!rows_.Next()) {
      base::Error err = rows_.Err();
      return err ? err : NoRows();
    }
    base::Error err = rows_.Scan(out...);
    rows_.Close();
    return err;
  }

 private:
  static base::Error NoRows();
  Rows rows_;
};

}  // namespace talvor::sqldb
