#pragma once

// The migration commands behind "migrate status", "migrate up" and "migrate create". Status and
// MigrateUp open the database as the application would before migrating it (key, plaintext
// conversion, encrypted open) and refuse the same databases with the same typed issues.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "dbmigrate/runner.h"
#include "sqldb/db.h"

namespace talvor::history {

inline constexpr std::string_view kStateApplied = "applied";
inline constexpr std::string_view kStatePending = "pending";

// One built-in migration as a database sees it.
struct MigrationState {
  std::int64_t version = 0;
  std::string name;   // the file's base name, "000003_add_collections.sql"
  std::string state;  // "applied" or "pending"
  base::Time applied_at;  // UTC; the zero time when pending or not recorded
};

struct MigrationStatus {
  std::int64_t current = 0;  // highest built-in version recorded as applied; 0 for none
  std::int64_t target = 0;   // highest built-in version
  bool pending = false;      // some built-in version is not applied
  std::vector<MigrationState> migrations;  // ascending version
};

// One migration applied by MigrateUp.
struct MigrationResult {
  std::int64_t version = 0;
  std::string name;       // the file's base name
  std::string direction;  // "up"
};

// The migration status of "history.db" in the data directory.
base::Result<MigrationStatus> Status(std::string_view data_dir);

// Applies the pending built-in migrations to "history.db" in the data directory, in order; an
// empty list when none was pending. The file's permissions are left to the next Open.
base::Result<std::vector<MigrationResult>> MigrateUp(std::string_view data_dir);

base::Result<MigrationStatus> MigrationStatusOf(std::string_view db_path, sqldb::DB& db,
                                                const dbmigrate::Set& set);

struct AppliedTimes {
  std::set<std::int64_t> versions;
  std::map<std::int64_t, base::Time> times;  // versions whose row holds a time
};
// The applied rows of the migration table; a later row for a version wins.
base::Result<AppliedTimes> AppliedMigrationTimes(sqldb::Queryer& q);

MigrationStatus BuildMigrationStatus(const std::vector<dbmigrate::Migration>& sources,
                                     const AppliedTimes& applied);

}  // namespace talvor::history
