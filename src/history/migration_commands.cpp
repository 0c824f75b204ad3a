/*
 * Reads which migrations a history database has applied and merges that with the built-in
 * migration sources into a MigrationStatus. AppliedMigrationTimes reads the migration table, and
 * BuildMigrationStatus lines it up against the sources. MigrationStatusOf inspects the database
 * first, so refused databases come back as typed open issues. Status and MigrateUp open history.db
 * in the data directory and close it before returning, whatever the outcome.
 */
#include "history/migration_commands.h"

#include <optional>

#include "base/filepath.h"
#include "history/open_db.h"
#include "history/open_issue.h"
#include "history/schema.h"

namespace talvor::history {
namespace {

// The migration table's time: SQLite's datetime('now') text, read as UTC.
std::optional<base::Time> ParseAppliedTime(std::string_view text) {
  // Text that matches neither format gives nullopt. The version still counts as applied, just with
  // no time.
  if (auto t = base::Parse(base::kDateTime, text); t.ok()) return t->UTC();
  if (auto t = base::ParseRFC3339(text); t.ok()) return t->UTC();
  return std::nullopt;
}

// The status of a database without migration history: everything pending.
MigrationStatus PendingStatusFromSources(const std::vector<dbmigrate::Migration>& sources) {
  // With no applied versions, every source comes out pending, current stays 0 and target is the
  // highest source version.
  return BuildMigrationStatus(sources, AppliedTimes{});
}

}  // namespace

base::Result<AppliedTimes> AppliedMigrationTimes(sqldb::Queryer& q) {
  AppliedTimes out;
  sqldb::Rows rows = q.Query(
      "SELECT version_id, tstamp FROM migrations WHERE is_applied = 1 ORDER BY id ASC");
  while (rows.Next()) {
    std::int64_t version = 0;
    std::optional<std::string> stamp;
    TALVOR_RETURN_IF_ERROR(rows.Scan(version, stamp));
    out.versions.insert(version);
    if (!stamp) continue;
    if (auto t = ParseAppliedTime(*stamp)) out.times.insert_or_assign(version, *t);
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

MigrationStatus BuildMigrationStatus(const std::vector<dbmigrate::Migration>& sources,
                                     const AppliedTimes& applied) {
  MigrationStatus out;
  out.migrations.reserve(sources.size());
  for (const dbmigrate::Migration& m : sources) {
    // Each migration starts as pending with the zero time, and is upgraded below only if its
    // version was recorded.
    MigrationState s{m.version, m.name, std::string(kStatePending), {}};
    if (applied.versions.contains(m.version)) {
      s.state = kStateApplied;
      if (auto it = applied.times.find(m.version); it != applied.times.end()) {
        s.applied_at = it->second;
      }
      // Only versions present in the sources can raise current. With sources 1–3 and applied {0,
      // 1, 3, 9}, current is 3, and pending is set because 2 is missing.
      out.current = std::max(out.current, m.version);
    } else {
      out.pending = true;
    }
    out.target = std::max(out.target, m.version);
    out.migrations.push_back(std::move(s));
  }
  return out;
}

base::Result<MigrationStatus> MigrationStatusOf(std::string_view db_path, sqldb::DB& db,
                                                const dbmigrate::Set& set) {
  // Inspection errors are returned unchanged, before any runner is built.
  TALVOR_ASSIGN_OR_RETURN(MigrationInspection state, InspectMigrationState(db_path, db, set));
  auto runner = set.Provider(db);
  if (!runner.ok()) {
    return WrapTypedOpenIssue(
        ClassifyRuntimeOpenIssue(db_path, runner.error(), state.current, state.latest),
        runner.error());
  }
  auto applied = AppliedMigrationTimes(db);
  if (!applied.ok()) {
    // If reading the migration table fails on a fresh database, the status is all pending rather
    // than an error.
    if (state.fresh) return PendingStatusFromSources(runner->Sources());
    return WrapTypedOpenIssue(NoMigrationHistoryIssue(db_path, state.current, state.latest),
                              applied.error());
  }
  return BuildMigrationStatus(runner->Sources(), *applied);
}

base::Result<MigrationStatus> Status(std::string_view data_dir) {
  const std::string path = base::filepath::Join(data_dir, kDatabaseFileName);
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, OpenDB(path));
  auto status = MigrationStatusOf(path, *db, DefaultMigrationSet());
  (void)db->Close();
  return status;
}

base::Result<std::vector<MigrationResult>> MigrateUp(std::string_view data_dir) {
  const std::string path = base::filepath::Join(data_dir, kDatabaseFileName);
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<sqldb::DB> db, OpenDB(path));
  const dbmigrate::Set set = DefaultMigrationSet();
  // The versions inspected here, before Up changes anything, are the ones reported if applying
  // fails.
  auto state = InspectMigrationState(path, *db, set);
  if (!state.ok()) {
    (void)db->Close();
    return state.error();
  }
  auto applied = set.Up({}, *db);
  (void)db->Close();
  if (!applied.ok()) {
    return WrapTypedOpenIssue(NewMigrationIssue(path, state->current, state->latest),
                              applied.error());
  }
  std::vector<MigrationResult> out;
  out.reserve(applied->size());
  for (const dbmigrate::MigrationResult& r : *applied) {
    // Only the base name of each applied source path is kept.
    out.push_back({r.version, base::filepath::Base(r.source), r.direction});
  }
  return out;
}

}  // namespace talvor::history
