/*
 * Builds a Runner from embedded migration files and applies the pending ones to an SQLite
 * database, forward only. New checks the dialect and table name, parses every ".sql" file into a
 * Migration, sorts them by version and rejects repeated versions. Up creates the bookkeeping table
 * when it is missing, reads the applied set once, then passes each pending migration to ApplyOne.
 * ApplyOne runs its own transaction and rechecks the table, so a version recorded meanwhile by
 * another connection is skipped. The table name is pasted into SQL text, which is why it must
 * first pass IsIdentifier.
 */
#include "dbmigrate/runner.h"

#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "dbmigrate/parse.h"

namespace talvor::dbmigrate {
namespace {

// Letters and "_" anywhere, digits only after the first character: "t1" passes, while "1t", "a;b"
// and "" fail.
bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// One trailing "/" of dir is dropped before joining, so "migrations/" and "migrations" both give
// "migrations/x.sql". An empty dir gives the bare name.
std::string JoinDir(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(base::TrimSuffix(dir, "/"));
  out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

base::Result<Runner> Runner::New(std::string_view dialect, std::string table, std::string dir,
                                 std::span<const base::EmbeddedFile> files, sqldb::DB& db) {
  if (dialect != kDialectSQLite3) {
    return base::Errorf("dbmigrate: unsupported dialect {}", base::Quote(dialect));
  }
  if (!IsIdentifier(table)) {
    return base::Errorf("dbmigrate: invalid migration table name {}", base::Quote(table));
  }
  std::vector<Migration> sources;
  for (const base::EmbeddedFile& f : files) {
    // Other files, such as a README, are skipped before any version check, so they never make New
    // fail.
    if (!base::HasSuffix(f.name, ".sql")) continue;
    Migration m;
    m.name = std::string(f.name);
    m.path = JoinDir(dir, f.name);
    auto version = VersionFromFileName(f.name);
    if (!version.ok()) return base::Wrap(version.error(), "dbmigrate");
    m.version = *version;
    auto parsed = ParseSQL(f.data);
    if (!parsed.ok()) return base::Wrap(parsed.error(), "dbmigrate: " + m.path);
    m.up = std::move(parsed->up);
    m.down = std::move(parsed->down);
    sources.push_back(std::move(m));
  }
  // Files may arrive in any order. After sorting, a repeated version sits next to its twin:
  // "1_a.sql" and "01_b.sql" both read as 1.
  std::sort(sources.begin(), sources.end(),
            [](const Migration& a, const Migration& b) { return a.version < b.version; });
  for (std::size_t i = 1; i < sources.size(); ++i) {
    if (sources[i].version == sources[i - 1].version) {
      return base::Errorf("dbmigrate: duplicate version {}: {} and {}", sources[i].version,
                          sources[i - 1].path, sources[i].path);
    }
  }
  return Runner(std::move(table), std::move(sources), db);
}

base::Error Runner::EnsureTable() {
  // The existence check, the creation and the version-0 row share one transaction. The row is
  // written only when this call creates the table.
  return db_->InTx([&](sqldb::Tx& tx) -> base::Error {
    std::int64_t n = 0;
    TALVOR_RETURN_IF_ERROR(
        tx.QueryRow("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?", table_)
            .Scan(n));
    // An existing table is left as it is, whatever rows it holds.
    if (n > 0) return {};
    TALVOR_RETURN_IF_ERROR(
        tx.Exec("CREATE TABLE " + table_ +
                " (id INTEGER PRIMARY KEY AUTOINCREMENT, version_id INTEGER NOT NULL, "
                "is_applied INTEGER NOT NULL, tstamp TIMESTAMP DEFAULT (datetime('now')))")
            .error());
    return tx.Exec("INSERT INTO " + table_ + " (version_id, is_applied) VALUES (0, 1)").error();
  });
}

// Repeats the identifier check, because this function is public and also pastes the name into SQL.
base::Result<std::set<std::int64_t>> AppliedVersions(sqldb::Queryer& q, std::string_view table) {
  if (!IsIdentifier(table)) {
    return base::Errorf("dbmigrate: invalid migration table name {}", base::Quote(table));
  }
  std::set<std::int64_t> out;
  sqldb::Rows rows =
      q.Query("SELECT version_id FROM " + std::string(table) + " WHERE is_applied = 1");
  while (rows.Next()) {
    std::int64_t v = 0;
    TALVOR_RETURN_IF_ERROR(rows.Scan(v));
    out.insert(v);
  }
  // Checked after the loop, so an error while stepping through the rows is returned instead of a
  // short set.
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

// Applies one migration in its own write transaction; false when another connection applied
// it since the pending list was read.
base::Result<bool> Runner::ApplyOne(const Migration& m) {
  bool applied = false;
  // The count is repeated inside the transaction. If another connection recorded this version
  // after Up read the applied set, n > 0, nothing runs, and applied stays false.
  base::Error err = db_->InTx([&](sqldb::Tx& tx) -> base::Error {
    std::int64_t n = 0;
    TALVOR_RETURN_IF_ERROR(tx.QueryRow("SELECT count(*) FROM " + table_ +
                                           " WHERE version_id = ? AND is_applied = 1",
                                       m.version)
                               .Scan(n));
    if (n > 0) return {};
    for (std::size_t i = 0; i < m.up.size(); ++i) {
      auto r = tx.Exec(m.up[i]);
      // Statements are numbered from 1 in the error, so the second failing statement gives
      // "statement 2: ...".
      if (!r.ok()) return base::Errorf("statement {}: {}", i + 1, r.error());
    }
    TALVOR_RETURN_IF_ERROR(
        tx.Exec("INSERT INTO " + table_ + " (version_id, is_applied) VALUES (?, 1)", m.version)
            .error());
    applied = true;
    return {};
  });
  if (err) return base::Errorf("dbmigrate: failed to apply {}: {}", m.path, err);
  return applied;
}

base::Result<std::vector<MigrationResult>> Runner::Up(std::stop_token stop) {
  if (base::Error err = EnsureTable()) {
    return base::Wrap(err, "dbmigrate: create migration table " + table_);
  }
  TALVOR_ASSIGN_OR_RETURN(std::set<std::int64_t> applied, Applied());
  std::vector<MigrationResult> results;
  for (const Migration& m : sources_) {
    // Version 0 is in the applied set but never matches a source, since every parsed version is at
    // least 1.
    if (applied.contains(m.version)) continue;
    // The stop token is read only before a pending migration. The table is therefore created even
    // when stop was requested before Up, and a migration that has started runs to its end.
    if (stop.stop_requested()) return base::NewError("dbmigrate: stopped before " + m.path);
    TALVOR_ASSIGN_OR_RETURN(bool done, ApplyOne(m));
    // A version applied by another connection is left out of the results.
    if (done) results.push_back({m.version, m.path, "up"});
  }
  return results;
}

// Each call parses the files again and returns a new Runner bound to db.
base::Result<Runner> Set::Provider(sqldb::DB& db) const {
  return Runner::New(dialect, table, dir, files, db);
}

base::Result<std::vector<MigrationResult>> Set::Up(std::stop_token stop, sqldb::DB& db) const {
  TALVOR_ASSIGN_OR_RETURN(Runner runner, Provider(db));
  return runner.Up(std::move(stop));
}

}  // namespace talvor::dbmigrate
