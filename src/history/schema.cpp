#include "history/schema.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/embedded.h"
#include "history/open_issue.h"

TALVOR_DECLARE_EMBEDDED(history_migrations)

namespace talvor::history {

dbmigrate::Set DefaultMigrationSet() {
  auto files = embedded::history_migrations();
  if (files.empty()) {
    // The files are compiled in; without them the build itself is broken.
    std::fputs("history: built-in migration files are missing\n", stderr);
    std::abort();
  }
  return dbmigrate::Set{std::string(dbmigrate::kDialectSQLite3), std::string(kMigrationTable),
                        "migrations", files};
}

base::Result<MigrationSourceVersions> MigrationSources(sqldb::DB& db, const dbmigrate::Set& set) {
  TALVOR_ASSIGN_OR_RETURN(dbmigrate::Runner runner, set.Provider(db));
  MigrationSourceVersions out;
  for (const dbmigrate::Migration& m : runner.Sources()) {
    out.versions.insert(m.version);
    out.latest = std::max(out.latest, m.version);
  }
  return out;
}

base::Result<std::set<std::int64_t>> AppliedMigrations(sqldb::Queryer& q) {
  return dbmigrate::AppliedVersions(q, kMigrationTable);
}

base::Result<bool> StoreIsEffectivelyEmpty(sqldb::Queryer& q) {
  std::int64_t n = 0;
  TALVOR_RETURN_IF_ERROR(
      q.QueryRow("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'").Scan(n));
  return n == 0;
}

base::Result<bool> TableExists(sqldb::Queryer& q, std::string_view table) {
  std::int64_t n = 0;
  TALVOR_RETURN_IF_ERROR(
      q.QueryRow("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?", table).Scan(n));
  return n > 0;
}

base::Result<std::vector<std::string>> MissingRequiredTables(
    sqldb::Queryer& q, std::span<const std::string_view> tables) {
  // One read of the table names rather than a statement per table: this runs at every open.
  std::set<std::string, std::less<>> names;
  sqldb::Rows rows = q.Query("SELECT name FROM sqlite_master WHERE type = 'table'");
  while (rows.Next()) names.emplace(rows.row().Text(0));
  TALVOR_RETURN_IF_ERROR(rows.Err());
  std::vector<std::string> missing;
  for (std::string_view t : tables) {
    if (!names.contains(t)) missing.emplace_back(t);
  }
  return missing;
}

base::Result<bool> TableHasColumn(sqldb::Queryer& q, std::string_view table,
                                  std::string_view column) {
  // The table-valued form of PRAGMA table_info takes the name as a bound parameter.
  sqldb::Rows rows = q.Query("SELECT name FROM pragma_table_info(?)", table);
  while (rows.Next()) {
    if (rows.row().Text(0) == column) return true;
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return false;
}

namespace {

// The failure as an issue classified from its SQLite error, carrying it as the cause.
base::Error RuntimeIssue(std::string_view path, const base::Error& cause, std::int64_t user,
                         std::int64_t expected) {
  return WrapTypedOpenIssue(ClassifyRuntimeOpenIssue(path, cause, user, expected), cause);
}

// The checks of InspectMigrationState, on one read transaction.
base::Result<MigrationInspection> Inspect(std::string_view path, sqldb::Queryer& db,
                                          const MigrationSourceVersions& sources) {
  const std::int64_t latest = sources.latest;
  auto empty = StoreIsEffectivelyEmpty(db);
  if (!empty.ok()) return RuntimeIssue(path, empty.error(), 0, latest);
  if (*empty) return MigrationInspection{true, false, 0, latest, false};

  auto tracked = TableExists(db, kMigrationTable);
  if (!tracked.ok()) return RuntimeIssue(path, tracked.error(), 0, latest);

  if (!*tracked) {
    auto missing = MissingRequiredTables(db, kRequiredTables);
    if (!missing.ok()) return RuntimeIssue(path, missing.error(), 0, latest);
    if (!missing->empty() && missing->size() < kRequiredTables.size()) {
      return WrapTypedOpenIssue(MissingRequiredTableIssue(path, *missing, 0, latest), {});
    }
    return WrapTypedOpenIssue(UnexpectedSchemaIssue(path, latest), {});
  }

  auto applied = AppliedMigrations(db);
  if (!applied.ok()) {
    return WrapTypedOpenIssue(NoMigrationHistoryIssue(path, 0, latest), applied.error());
  }
  if (!applied->contains(0)) return WrapTypedOpenIssue(NoMigrationHistoryIssue(path, 0, latest), {});

  const std::int64_t current = *applied->rbegin();
  std::int64_t foreign = 0;
  for (std::int64_t v : *applied) {
    if (v > 0 && !sources.versions.contains(v)) foreign = std::max(foreign, v);
  }
  if (foreign > 0) return WrapTypedOpenIssue(UnsupportedVersionIssue(path, foreign, latest), {});

  // One read of the table names answers both table checks below.
  auto missing = MissingRequiredTables(db, kRequiredTables);
  if (!missing.ok()) return RuntimeIssue(path, missing.error(), current, latest);
  if (current == 0 && missing->size() < kRequiredTables.size()) {
    return WrapTypedOpenIssue(NoMigrationHistoryIssue(path, 0, latest), {});
  }
  if (current == latest && current > 0) {
    if (!missing->empty()) {
      return WrapTypedOpenIssue(MissingRequiredTableIssue(path, *missing, current, latest), {});
    }
    auto has = TableHasColumn(db, "transcriptions", "reprocessed_from_entry_id");
    if (!has.ok()) return RuntimeIssue(path, has.error(), current, latest);
    if (!*has) return WrapTypedOpenIssue(MissingRequiredColumnIssue(path, current, latest), {});
  }
  const bool up_to_date =
      std::all_of(sources.versions.begin(), sources.versions.end(),
                  [&](std::int64_t v) { return applied->contains(v); });
  return MigrationInspection{current == 0, true, current, latest, up_to_date};
}

}  // namespace

base::Result<MigrationInspection> InspectMigrationState(std::string_view path, sqldb::DB& db,
                                                        const dbmigrate::Set& set) {
  auto sources = MigrationSources(db, set);
  if (!sources.ok()) return RuntimeIssue(path, sources.error(), 0, 0);
  // Another process may be migrating the same file. Read one by one, its steps could be seen
  // half: the migration table from before a version and that version's tables from after it.
  auto tx = db.Begin(sqldb::TxMode::kDeferred);
  if (!tx.ok()) return RuntimeIssue(path, tx.error(), 0, sources->latest);
  auto state = Inspect(path, *tx, *sources);
  (void)tx->Rollback();  // it only read
  return state;
}

base::Error MigrateWithSet(std::string_view path, sqldb::DB& db, const dbmigrate::Set& set) {
  TALVOR_ASSIGN_OR_RETURN(MigrationInspection state, InspectMigrationState(path, db, set));
  // Nothing to apply: the runner would only take the write lock to find that out.
  if (state.up_to_date) return {};
  auto applied = set.Up({}, db);
  if (!applied.ok()) {
    return WrapTypedOpenIssue(NewMigrationIssue(path, state.current, state.latest),
                              applied.error());
  }
  return {};
}

base::Error Migrate(std::string_view path, sqldb::DB& db) {
  return MigrateWithSet(path, db, DefaultMigrationSet());
}

}  // namespace talvor::history
