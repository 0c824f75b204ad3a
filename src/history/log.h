#pragma once

// Log: the open history store. It holds the one database connection; every history operation
// is one of its methods (entries, queries and collections add theirs in files of their own).

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "sqldb/db.h"

namespace talvor::history {

class Log {
 public:
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Releases the connection; later operations fail with sqldb::kErrClosed. Safe to call twice.
  base::Error Close();

  const std::string& path() const { return db_->path(); }
  // The connection, for this package's operations.
  sqldb::DB& db() { return *db_; }

 private:
  friend base::Result<std::unique_ptr<Log>> Open(std::string_view data_dir);
  explicit Log(std::unique_ptr<sqldb::DB> db) : db_(std::move(db)) {}

  std::unique_ptr<sqldb::DB> db_;
};

// Opens "history.db" in the data directory: the directory is made private, the database is
// opened encrypted (converting a plaintext one), migrated, and its file set to 0600. A failure
// never deletes or replaces the data file.
base::Result<std::unique_ptr<Log>> Open(std::string_view data_dir);

}  // namespace talvor::history
