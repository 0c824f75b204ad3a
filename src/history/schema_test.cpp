#include "history/schema.h"

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/embedded.h"
#include "base/hash.h"
#include "history/open_issue.h"
#include "sqldb/sqlite.h"
#include "store/issue.h"
#include "testing/files.h"
#include "testing/temp_home.h"

TALVOR_DECLARE_EMBEDDED(history_migrations)

namespace talvor::history {
namespace {

namespace fs = std::filesystem;

std::string DBPath() { return talvor::testing::TempHome() + "/data/history.db"; }

std::unique_ptr<sqldb::DB> OpenAt(const std::string& path, std::span<const unsigned char> key = {}) {
  fs::create_directories(fs::path(path).parent_path());
  sqldb::OpenOptions opts;
  opts.key = key;
  opts.setup = {"PRAGMA foreign_keys = ON"};
  auto db = sqldb::DB::Open(path, opts);
  EXPECT_TRUE(db.ok()) << db.error().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

void Exec(sqldb::Queryer& q, std::string_view sql) {
  auto r = q.Exec(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message();
}

std::int64_t Int(sqldb::Queryer& q, std::string_view sql) {
  std::int64_t n = -1;
  base::Error err = q.QueryRow(sql).Scan(n);
  EXPECT_FALSE(err) << sql << ": " << err.message();
  return n;
}

std::string FileSHA256(const std::string& path) {
  return base::Sha256Hex(talvor::testing::ReadAll(path));
}

std::vector<std::string> ReportFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : talvor::testing::ListDir(dir)) {
    if (name.rfind("history.issue-", 0) == 0) out.push_back(dir + "/" + name);
  }
  return out;
}

// The built-in set limited to its first n files: a database made by an older program.
dbmigrate::Set OlderSet(std::size_t n) {
  dbmigrate::Set set = DefaultMigrationSet();
  set.files = set.files.subspan(0, n);
  return set;
}

TEST(DefaultMigrationSet, HoldsTheFiveFilesInOrder) {
  dbmigrate::Set set = DefaultMigrationSet();
  EXPECT_EQ(set.dialect, "sqlite3");
  EXPECT_EQ(set.table, "migrations");
  EXPECT_EQ(set.dir, "migrations");
  std::vector<std::string_view> names;
  for (const auto& f : set.files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "000001_initial.sql", "000002_add_reprocessed_from_entry_id.sql",
                       "000003_add_collections.sql", "000004_add_semantic_index.sql",
                       "000005_add_collection_privacy.sql"}));
}

// "2026-03-01T09:15:02Z"
bool IsUTCSecondStamp(std::string_view s) {
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
  }
  return true;
}

void ExpectCurrentSchema(sqldb::DB& db) {
  auto applied = AppliedMigrations(db);
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(*applied, (std::set<std::int64_t>{0, 1, 2, 3, 4, 5}));
  auto missing = MissingRequiredTables(db, kRequiredTables);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
  EXPECT_TRUE(TableHasColumn(db, "transcriptions", "reprocessed_from_entry_id").value());
  EXPECT_TRUE(TableHasColumn(db, "collections", "is_private").value());
  EXPECT_FALSE(TableHasColumn(db, "collections", "IS_PRIVATE").value());

  std::vector<std::string> objects;
  sqldb::Rows rows = db.Query(
      "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('index', 'trigger') "
      "AND name NOT LIKE 'sqlite_%' ORDER BY type, name");
  while (rows.Next()) objects.emplace_back(rows.row().Text(0));
  EXPECT_EQ(objects, (std::vector<std::string>{
                         "index idx_collection_rules_collection",
                         "index idx_collections_private",
                         "index idx_history_collections_collection",
                         "index idx_history_collections_history",
                         "index idx_semantic_collection_profiles_model",
                         "index idx_semantic_documents_generated",
                         "index idx_semantic_documents_model",
                         "index idx_transcriptions_batch_run_id",
                         "index idx_transcriptions_mode_snapshot",
                         "index idx_transcriptions_replacement_snapshot",
                         "index idx_transcriptions_reprocessed_from_entry_id",
                         "index idx_transcriptions_source_media_path",
                         "index idx_transcriptions_timestamp",
                         "index idx_transcriptions_watch_folder_id",
                         "trigger transcriptions_ad",
                         "trigger transcriptions_ai",
                         "trigger transcriptions_au",
                     }));

  std::string id, name, description, color, icon, created, updated;
  std::int64_t builtin = -1, is_private = -1;
  ASSERT_FALSE(db.QueryRow("SELECT id, name, description, color, icon, is_builtin, is_private, "
                           "created_at, updated_at FROM collections")
                   .Scan(id, name, description, color, icon, builtin, is_private, created, updated));
  EXPECT_EQ(id, "inbox");
  EXPECT_EQ(name, "Inbox");
  EXPECT_EQ(description, "Staging area for uncategorized captures.");
  EXPECT_EQ(color, "slate");
  EXPECT_EQ(icon, "inbox");
  EXPECT_EQ(builtin, 1);
  EXPECT_EQ(is_private, 0);
  EXPECT_TRUE(IsUTCSecondStamp(created)) << created;
  EXPECT_EQ(updated, created);
}

TEST(Migrate, NewAndZeroLengthFilesReachTheCurrentVersion) {
  for (bool zero_length : {false, true}) {
    SCOPED_TRACE(zero_length ? "zero-length file" : "new file");
    const std::string path = DBPath();
    fs::remove(path);
    fs::create_directories(fs::path(path).parent_path());
    if (zero_length) talvor::testing::WriteAll(path, "");
    auto db = OpenAt(path);

    auto before = InspectMigrationState(path, *db, DefaultMigrationSet());
    ASSERT_TRUE(before.ok()) << before.error().message();
    EXPECT_TRUE(before->fresh);
    EXPECT_FALSE(before->tracked);
    EXPECT_EQ(before->latest, 5);

    ASSERT_FALSE(Migrate(path, *db)) << "migrate";
    ExpectCurrentSchema(*db);

    auto after = InspectMigrationState(path, *db, DefaultMigrationSet());
    ASSERT_TRUE(after.ok()) << after.error().message();
    EXPECT_FALSE(after->fresh);
    EXPECT_TRUE(after->tracked);
    EXPECT_EQ(after->current, 5);

    ASSERT_FALSE(Migrate(path, *db)) << "a second migrate does nothing";
    EXPECT_EQ(Int(*db, "SELECT count(*) FROM migrations"), 6);
    EXPECT_EQ(Int(*db, "SELECT min(id) FROM migrations WHERE version_id = 0"), 1);
    EXPECT_TRUE(ReportFiles(fs::path(path).parent_path()).empty());
  }
}

TEST(Migrate, EncryptedDatabase) {
  std::array<unsigned char, 32> key{};
  key.fill(0x5a);
  const std::string path = DBPath();
  {
    auto db = OpenAt(path, key);
    ASSERT_FALSE(Migrate(path, *db));
  }
  auto db = OpenAt(path, key);
  ExpectCurrentSchema(*db);
  EXPECT_NE(talvor::testing::ReadAll(path).substr(0, 16), std::string("SQLite format 3\0", 16));
}

void InsertEntry(sqldb::Queryer& q, std::string_view raw, std::int64_t* id_out = nullptr) {
  Exec(q, "INSERT OR IGNORE INTO mode_snapshots (hash) VALUES ('m1')");
  Exec(q, "INSERT OR IGNORE INTO replacement_snapshots (hash) VALUES ('r1')");
  auto r = q.Exec(
      "INSERT INTO transcriptions (timestamp, raw_text, processed_text, mode_snapshot_id, "
      "replacement_snapshot_id) VALUES ('2026-03-01T09:15:02Z', ?, ?, "
      "(SELECT id FROM mode_snapshots WHERE hash = 'm1'), "
      "(SELECT id FROM replacement_snapshots WHERE hash = 'r1'))",
      raw, std::string(raw) + " processed");
  ASSERT_TRUE(r.ok()) << r.error().message();
  if (id_out) *id_out = r->last_insert_id;
}

TEST(Migrate, VersionTwoMovesForwardKeepingItsRows) {
  const std::string path = DBPath();
  {
    auto db = OpenAt(path);
    auto res = OlderSet(2).Up({}, *db);
    ASSERT_TRUE(res.ok()) << res.error().message();
    InsertEntry(*db, "first note about apples");
    InsertEntry(*db, "second note about pears");
    Exec(*db, "UPDATE transcriptions SET reprocessed_from_entry_id = 1 WHERE id = 2");
  }
  auto db = OpenAt(path);
  auto state = InspectMigrationState(path, *db, DefaultMigrationSet());
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(state->current, 2);
  EXPECT_FALSE(state->fresh);

  ASSERT_FALSE(Migrate(path, *db));
  ExpectCurrentSchema(*db);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM transcriptions"), 2);
  EXPECT_EQ(Int(*db, "SELECT reprocessed_from_entry_id FROM transcriptions WHERE id = 2"), 1);
  std::string raw;
  ASSERT_FALSE(db->QueryRow("SELECT raw_text FROM transcriptions WHERE id = 1").Scan(raw));
  EXPECT_EQ(raw, "first note about apples");
  EXPECT_EQ(Int(*db, "SELECT rowid FROM transcriptions_fts WHERE transcriptions_fts MATCH 'pears'"), 2);
}

TEST(Schema, FullTextIndexFollowsItsContentTable) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *db));
  std::int64_t id = 0;
  InsertEntry(*db, "the quick brown fox", &id);
  auto match = [&](const char* q) {
    return Int(*db, std::string("SELECT count(*) FROM transcriptions_fts WHERE transcriptions_fts "
                                "MATCH '") + q + "'");
  };
  EXPECT_EQ(match("quick"), 1);
  EXPECT_EQ(match("processed_text:processed"), 1);
  EXPECT_EQ(match("raw_text:processed"), 0);
  Exec(*db, "UPDATE transcriptions SET raw_text = 'a lazy dog' WHERE id = 1");
  EXPECT_EQ(match("raw_text:quick"), 0);
  EXPECT_EQ(match("processed_text:quick"), 1);
  EXPECT_EQ(match("lazy"), 1);
  Exec(*db, "INSERT INTO transcriptions_fts(transcriptions_fts) VALUES ('integrity-check')");
}

TEST(Schema, ForeignKeysCascade) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *db));
  std::int64_t keep = 0, drop = 0;
  InsertEntry(*db, "kept entry", &keep);
  InsertEntry(*db, "dropped entry", &drop);
  Exec(*db, "INSERT INTO collections (id, name, created_at, updated_at) VALUES ('work', 'Work', 't', 't')");
  for (std::int64_t id : {keep, drop}) {
    for (const char* c : {"inbox", "work"}) {
      ASSERT_TRUE(db->Exec("INSERT INTO history_collections (history_id, collection_id, added_at, "
                           "added_by) VALUES (?, ?, 't', 'user')",
                           id, c)
                      .ok());
    }
    ASSERT_TRUE(db->Exec("INSERT INTO semantic_documents (history_id, model_id, provider, dimensions, "
                         "content_hash, vector_json, generated_at) VALUES (?, 'm', 'p', 2, 'h', '[]', 't')",
                         id)
                    .ok());
  }
  Exec(*db, "INSERT INTO collection_rules (id, collection_id, rule_type, rule_config, created_at, "
            "updated_at) VALUES ('r', 'work', 'mode_match', '{}', 't', 't')");
  Exec(*db, "INSERT INTO collection_summaries (collection_id, summary, generated_at) VALUES ('work', 's', 't')");
  Exec(*db, "INSERT INTO semantic_collection_profiles (collection_id, model_id, provider, dimensions, "
            "item_count, vector_json, generated_at) VALUES ('work', 'm', 'p', 2, 1, '[]', 't')");

  ASSERT_TRUE(db->Exec("DELETE FROM transcriptions WHERE id = ?", drop).ok());
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM transcriptions_fts WHERE transcriptions_fts MATCH 'dropped'"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM transcriptions_fts WHERE transcriptions_fts MATCH 'kept'"), 1);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections WHERE history_id = " + std::to_string(drop)), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM semantic_documents WHERE history_id = " + std::to_string(drop)), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections"), 2);

  Exec(*db, "DELETE FROM collections WHERE id = 'work'");
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections WHERE collection_id = 'work'"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM collection_rules"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM collection_summaries"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM semantic_collection_profiles"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections WHERE collection_id = 'inbox'"), 1);

  // Snapshots referenced by an entry cannot go.
  base::Error err = db->Exec("DELETE FROM mode_snapshots").error();
  EXPECT_EQ(sqldb::PrimaryCode(err), SQLITE_CONSTRAINT) << err.message();
  // A membership needs an existing entry and collection.
  EXPECT_FALSE(db->Exec("INSERT INTO history_collections (history_id, collection_id, added_at, "
                        "added_by) VALUES (999, 'inbox', 't', 'user')")
                   .ok());
}

struct Refusal {
  const char* name;
  std::function<void(sqldb::DB&)> build;
  std::string_view code;
  std::string_view kind;
  std::int64_t user, expected;
  std::string message;
  bool has_cause = false;
};

void Current(sqldb::DB& db) { ASSERT_FALSE(Migrate(db.path(), db)); }

std::vector<Refusal> Refusals() {
  const std::string no_history =
      "Talvor found a history database without valid migration history and left it unchanged.";
  const std::string unexpected =
      "Talvor found an existing history database with an unexpected schema and left it unchanged.";
  return {
      {"newer version",
       [](sqldb::DB& db) {
         Current(db);
         Exec(db, "INSERT INTO migrations (version_id, is_applied) VALUES (6, 1)");
       },
       kCodeUnsupportedVersion, kKindIncompatibleSchema, 6, 5,
       "Talvor found a history database with unsupported migration version 6 and left it unchanged."},
      {"all tables without a migration table",
       [](sqldb::DB& db) {
         Current(db);
         Exec(db, "DROP TABLE migrations");
       },
       kCodeIncompatibleSchema, kKindIncompatibleSchema, 0, 5, unexpected},
      {"only transcriptions without a migration table",
       [](sqldb::DB& db) { Exec(db, "CREATE TABLE transcriptions (id INTEGER PRIMARY KEY)"); },
       kCodeMissingRequiredTable, kKindIncompatibleSchema, 0, 5,
       "Talvor found a history database missing required tables (mode_snapshots, "
       "replacement_snapshots, collections, history_collections, collection_rules, "
       "collection_summaries, semantic_documents, semantic_collection_profiles) and left it "
       "unchanged."},
      {"current version missing a table",
       [](sqldb::DB& db) {
         Current(db);
         Exec(db, "DROP TABLE collection_summaries");
       },
       kCodeMissingRequiredTable, kKindIncompatibleSchema, 5, 5,
       "Talvor found a history database missing required tables (collection_summaries) and left "
       "it unchanged."},
      {"current version missing the column",
       [](sqldb::DB& db) {
         Current(db);
         Exec(db, "DROP INDEX idx_transcriptions_reprocessed_from_entry_id");
         Exec(db, "ALTER TABLE transcriptions DROP COLUMN reprocessed_from_entry_id");
       },
       kCodeMissingRequiredColumn, kKindIncompatibleSchema, 5, 5,
       "Talvor found a history database missing required column "
       "transcriptions.reprocessed_from_entry_id and left it unchanged."},
      {"no version-0 row",
       [](sqldb::DB& db) {
         Current(db);
         Exec(db, "DELETE FROM migrations WHERE version_id = 0");
       },
       kCodeIncompatibleSchema, kKindIncompatibleSchema, 0, 5, no_history},
      {"only version 0 beside history tables",
       [](sqldb::DB& db) {
         Current(db);
         Exec(db, "DELETE FROM migrations WHERE version_id > 0");
       },
       kCodeIncompatibleSchema, kKindIncompatibleSchema, 0, 5, no_history},
      {"unreadable migration table",
       [](sqldb::DB& db) { Exec(db, "CREATE TABLE migrations (something TEXT)"); },
       kCodeIncompatibleSchema, kKindIncompatibleSchema, 0, 5, no_history, true},
      {"foreign schema",
       [](sqldb::DB& db) { Exec(db, "CREATE TABLE recipes (title TEXT); INSERT INTO recipes VALUES ('soup')"); },
       kCodeIncompatibleSchema, kKindIncompatibleSchema, 0, 5, unexpected},
  };
}

TEST(Migrate, RefusesUnknownDatabasesAndLeavesThemUnchanged) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.name);
    const std::string path = DBPath();
    const std::string dir = fs::path(path).parent_path().string();
    fs::remove_all(dir);
    {
      auto db = OpenAt(path);
      c.build(*db);
    }
    const std::string before = FileSHA256(path);

    auto db = OpenAt(path);
    base::Error err = Migrate(path, *db);
    ASSERT_TRUE(err);
    auto issue = store::IssueFromError(err);
    ASSERT_TRUE(issue.has_value()) << err.message();
    EXPECT_EQ(issue->store_name, "history");
    EXPECT_EQ(issue->code, c.code);
    EXPECT_EQ(issue->kind, c.kind);
    EXPECT_EQ(issue->message, c.message);
    EXPECT_EQ(issue->db_path, path);
    EXPECT_EQ(issue->user_schema_version, c.user);
    EXPECT_EQ(issue->expected_schema_version, c.expected);
    EXPECT_EQ(err.message().rfind("history: " + c.message + " code=" + std::string(c.code), 0), 0u)
        << err.message();
    const store::OpenError* open_error = base::As<store::OpenError>(err);
    ASSERT_NE(open_error, nullptr);
    EXPECT_EQ(static_cast<bool>(open_error->err), c.has_cause);

    auto reports = ReportFiles(dir);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(issue->report_path, reports[0]);
    auto report = nlohmann::json::parse(talvor::testing::ReadAll(reports[0]));
    EXPECT_EQ(report["code"], c.code);
    EXPECT_EQ(report["db_path"], path);

    EXPECT_FALSE(db->Close());
    EXPECT_EQ(FileSHA256(path), before) << "the database file was modified";
    for (const char* side : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(path + side));
  }
}

TEST(Migrate, RunnerFailureIsMigrationFailedFromTheCurrentVersion) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_TRUE(OlderSet(3).Up({}, *db).ok());
  std::vector<base::EmbeddedFile> files(DefaultMigrationSet().files.begin(),
                                        DefaultMigrationSet().files.end());
  files.push_back({"000006_broken.sql",
                   "-- +dbmigrate Up\nCREATE TABLE extra (x INTEGER);\nSELECT * FROM nowhere;\n"});
  dbmigrate::Set set = DefaultMigrationSet();
  set.files = files;

  base::Error err = MigrateWithSet(path, *db, set);
  auto issue = store::IssueFromError(err);
  ASSERT_TRUE(issue.has_value()) << err.message();
  EXPECT_EQ(issue->code, kCodeMigrationFailed);
  EXPECT_EQ(issue->kind, kKindMigrationFailed);
  EXPECT_EQ(issue->message,
            "Talvor could not migrate the history database from migration version 3. The existing "
            "database was left unchanged.");
  EXPECT_EQ(issue->user_schema_version, 3);
  EXPECT_EQ(issue->expected_schema_version, 6);
  const store::OpenError* open_error = base::As<store::OpenError>(err);
  ASSERT_NE(open_error, nullptr);
  EXPECT_NE(open_error->err.message().find("no such table: nowhere"), std::string::npos)
      << open_error->err.message();
  // Versions 4 and 5 went through; the broken one left nothing behind.
  EXPECT_EQ(Int(*db, "SELECT max(version_id) FROM migrations"), 5);
  EXPECT_FALSE(TableExists(*db, "extra").value());
}

TEST(Migrate, LockedDatabaseIsStoreLocked) {
  const std::string path = DBPath();
  auto holder = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *holder));
  // An exclusive lock keeps even readers out.
  Exec(*holder, "BEGIN EXCLUSIVE");

  sqldb::OpenOptions quick;
  quick.busy_timeout_ms = 50;
  auto other = sqldb::DB::Open(path, quick);
  ASSERT_TRUE(other.ok());
  base::Error err = Migrate(path, **other);
  auto issue = store::IssueFromError(err);
  ASSERT_TRUE(issue.has_value()) << err.message();
  EXPECT_EQ(issue->code, kCodeStoreLocked);
  EXPECT_EQ(issue->kind, kKindLockedOrBusy);
  EXPECT_EQ(issue->user_schema_version, 0);
  EXPECT_EQ(issue->expected_schema_version, 5);
  EXPECT_EQ(sqldb::PrimaryCode(err), SQLITE_BUSY);
  Exec(*holder, "COMMIT");
}

}  // namespace
}  // namespace talvor::history
