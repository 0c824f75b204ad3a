#pragma once

// The history database's schema: the built-in migration set, the inspection that refuses a
// database this program did not make (or that a newer one made), and migrate, run at every
// open. A refused database is left exactly as it is.

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "dbmigrate/runner.h"
#include "sqldb/db.h"

namespace talvor::history {

// The tables every current history database has, in the order the messages name them.
inline constexpr std::array<std::string_view, 9> kRequiredTables = {
    "transcriptions",       "mode_snapshots",     "replacement_snapshots",
    "collections",          "history_collections", "collection_rules",
    "collection_summaries", "semantic_documents", "semantic_collection_profiles",
};

inline constexpr std::string_view kMigrationTable = "migrations";

// The dialect "sqlite3", the table "migrations" and the built-in directory "migrations".
dbmigrate::Set DefaultMigrationSet();

struct MigrationInspection {
  bool fresh = false;    // nothing to keep: every migration may be applied
  bool tracked = false;  // the migration table exists
  std::int64_t current = 0;
  std::int64_t latest = 0;
  bool up_to_date = false;  // every migration of the set is recorded as applied
};

// Decides whether the database can be brought forward. Every refusal is a typed open issue
// (with its report written beside the database, see WrapTypedOpenIssue).
base::Result<MigrationInspection> InspectMigrationState(std::string_view path, sqldb::DB& db,
                                                        const dbmigrate::Set& set);

// Inspects, then applies the pending migrations; a database that is up to date is only read.
// The handle must enforce foreign keys.
base::Error MigrateWithSet(std::string_view path, sqldb::DB& db, const dbmigrate::Set& set);
base::Error Migrate(std::string_view path, sqldb::DB& db);

struct MigrationSourceVersions {
  std::int64_t latest = 0;
  std::set<std::int64_t> versions;
};
base::Result<MigrationSourceVersions> MigrationSources(sqldb::DB& db, const dbmigrate::Set& set);

// The versions the migration table records as applied.
base::Result<std::set<std::int64_t>> AppliedMigrations(sqldb::Queryer& q);

// True when the database holds nothing but SQLite's own objects.
base::Result<bool> StoreIsEffectivelyEmpty(sqldb::Queryer& q);
base::Result<bool> TableExists(sqldb::Queryer& q, std::string_view table);
// The tables that do not exist, in list order.
base::Result<std::vector<std::string>> MissingRequiredTables(
    sqldb::Queryer& q, std::span<const std::string_view> tables);
base::Result<bool> TableHasColumn(sqldb::Queryer& q, std::string_view table,
                                  std::string_view column);

}  // namespace talvor::history
