#pragma once

// Applies numbered SQL migration files to a database, forward only. The migration table has
// the columns id, version_id, is_applied and tstamp; when the runner creates it, it also writes
// the row of version 0. Each migration's up statements and its record row commit together.

#include <cstdint>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/embedded.h"
#include "base/result.h"
#include "sqldb/db.h"

namespace talvor::dbmigrate {

inline constexpr std::string_view kDialectSQLite3 = "sqlite3";

// The versions that the migration table `table` (a plain identifier) records as applied.
base::Result<std::set<std::int64_t>> AppliedVersions(sqldb::Queryer& q, std::string_view table);

struct Migration {
  std::int64_t version = 0;
  std::string name;  // base name, "000001_initial.sql"
  std::string path;  // directory joined with the name, "migrations/000001_initial.sql"
  std::vector<std::string> up;
  std::vector<std::string> down;
};

struct MigrationResult {
  std::int64_t version = 0;
  std::string source;  // the migration's path
  std::string direction;
};

// A runner bound to a set of migration files and one database handle (which must outlive it).
class Runner {
 public:
  // Parses every ".sql" file of `files` (other names are skipped). Fails on an unknown
  // dialect, a table name that is not a plain identifier, a malformed file or a version that
  // occurs twice.
  static base::Result<Runner> New(std::string_view dialect, std::string table, std::string dir,
                                  std::span<const base::EmbeddedFile> files, sqldb::DB& db);

  // The migrations in ascending version order.
  const std::vector<Migration>& Sources() const { return sources_; }

  // Creates the migration table (with its version-0 row) when it is missing, then applies
  // every migration that the table does not record as applied, in ascending order. Stops at
  // the first failure; migrations applied before it stay applied. A stop request is honoured
  // between migrations.
  base::Result<std::vector<MigrationResult>> Up(std::stop_token stop = {});

  // Versions recorded as applied (version 0 included).
  base::Result<std::set<std::int64_t>> Applied() { return AppliedVersions(*db_, table_); }

 private:
  Runner(std::string table, std::vector<Migration> sources, sqldb::DB& db)
      : table_(std::move(table)), sources_(std::move(sources)), db_(&db) {}
  base::Error EnsureTable();
  base::Result<bool> ApplyOne(const Migration& m);

  std::string table_;  // checked to be an identifier, so it can stand in SQL text
  std::vector<Migration> sources_;
  sqldb::DB* db_;
};

// A migration set: the dialect, the migration table's name and the directory of files.
struct Set {
  std::string dialect;
  std::string table;
  std::string dir;
  std::span<const base::EmbeddedFile> files;

  base::Result<Runner> Provider(sqldb::DB& db) const;
  base::Result<std::vector<MigrationResult>> Up(std::stop_token stop, sqldb::DB& db) const;
};

}  // namespace talvor::dbmigrate
