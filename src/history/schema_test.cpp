/*
 * Drives the history schema functions against real SQLite files under a temporary home. It
 * migrates new, zero-length, encrypted and older databases to version 5 and compares tables,
 * columns, indexes, foreign keys, triggers and the full-text table with fixed expectations. A
 * table of refusal cases builds databases that inspection must reject, then checks the typed
 * issue, the single report file written beside the database, and that the file's hash is
 * unchanged. Further tests hold locks or hook statement tracing on a second connection to show
 * three things: an up-to-date database is only read, inspection sees one state while another
 * connection migrates, and an exclusive lock surfaces as a store-locked issue.
 */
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

// One fixed file name under the temporary home. The looping tests remove the file or its directory
// before each case, so earlier cases leave nothing behind.
std::string DBPath() { return talvor::testing::TempHome() + "/data/history.db"; }

std::unique_ptr<sqldb::DB> OpenAt(const std::string& path, std::span<const unsigned char> key = {}) {
  // Opening a SQLite file does not create missing directories, so the parent is made first.
  fs::create_directories(fs::path(path).parent_path());
  sqldb::OpenOptions opts;
  opts.key = key;
  // Foreign keys are switched on for every connection because MigrateWithSet requires it, and the
  // cascade and constraint tests below depend on it.
  opts.setup = {"PRAGMA foreign_keys = ON"};
  auto db = sqldb::DB::Open(path, opts);
  EXPECT_TRUE(db.ok()) << db.error().message();
  // A failed open is recorded as a non-fatal failure and yields null rather than stopping the test
  // here.
  return db.ok() ? std::move(db).value() : nullptr;
}

void Exec(sqldb::Queryer& q, std::string_view sql) {
  auto r = q.Exec(sql);
  // An ASSERT inside a void helper returns only from the helper; the failure is still recorded
  // against the calling test.
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message();
}

std::int64_t Int(sqldb::Queryer& q, std::string_view sql) {
  // Starts at -1 so a failed scan shows up as an impossible count rather than a plausible zero.
  std::int64_t n = -1;
  base::Error err = q.QueryRow(sql).Scan(n);
  EXPECT_FALSE(err) << sql << ": " << err.message();
  return n;
}

std::string FileSHA256(const std::string& path) {
  // A hash of the file's full bytes, compared before and after a refusal to prove nothing was
  // written.
  return base::Sha256Hex(talvor::testing::ReadAll(path));
}

std::vector<std::string> ReportFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : talvor::testing::ListDir(dir)) {
    // rfind at position 0 is a prefix test: only names beginning "history.issue-" count as
    // reports, returned as full paths so they can be compared with the issue's report_path.
    if (name.rfind("history.issue-", 0) == 0) out.push_back(dir + "/" + name);
  }
  return out;
}

// The built-in set limited to its first n files: a database made by an older program.
dbmigrate::Set OlderSet(std::size_t n) {
  dbmigrate::Set set = DefaultMigrationSet();
  // Keeps the first n files. With n = 0 no migration file runs, leaving only the migration table
  // and its version-0 row; n = 2 stops at version 2.
  set.files = set.files.subspan(0, n);
  return set;
}

TEST(DefaultMigrationSet, HoldsTheFiveFilesInOrder) {
  // The five files, in this order, fix latest at 5, which every expected_schema_version below
  // relies on.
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
  // The length is checked first so that i stays within both strings in the loop.
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A 'd' position needs an ASCII digit; every other position must match the shape's character
    // exactly.
    if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
  }
  return true;
}

void ExpectCurrentSchema(sqldb::DB& db) {
  // Versions 0 through 5 must be recorded: the version-0 row plus one per file.
  auto applied = AppliedMigrations(db);
  ASSERT_TRUE(applied.ok());
  EXPECT_EQ(*applied, (std::set<std::int64_t>{0, 1, 2, 3, 4, 5}));
  auto missing = MissingRequiredTables(db, kRequiredTables);
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->empty());
  EXPECT_TRUE(TableHasColumn(db, "transcriptions", "reprocessed_from_entry_id").value());
  EXPECT_TRUE(TableHasColumn(db, "collections", "is_private").value());
  // TableHasColumn compares names as exact strings, so the uppercase spelling is not found even
  // though SQLite itself treats column names case-insensitively.
  EXPECT_FALSE(TableHasColumn(db, "collections", "IS_PRIVATE").value());

  std::vector<std::string> objects;
  // Autoindexes are excluded by the sqlite_ prefix, so only explicitly created indexes and
  // triggers are listed; ordering by type puts indexes before triggers.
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
  // The migrations seed exactly one collection; QueryRow reads it and the expectations below fix
  // every field.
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
  // The creation stamp must have the whole-second UTC shape, and updated_at must equal it because
  // the row was never changed.
  EXPECT_TRUE(IsUTCSecondStamp(created)) << created;
  EXPECT_EQ(updated, created);
}

TEST(Migrate, NewAndZeroLengthFilesReachTheCurrentVersion) {
  // A missing file and an existing zero-byte file must behave alike: both hold no schema objects,
  // so StoreIsEffectivelyEmpty returns true and inspection reports fresh.
  for (bool zero_length : {false, true}) {
    SCOPED_TRACE(zero_length ? "zero-length file" : "new file");
    const std::string path = DBPath();
    fs::remove(path);
    fs::create_directories(fs::path(path).parent_path());
    // Writing an empty string leaves a zero-length file, which SQLite opens as an empty database.
    if (zero_length) talvor::testing::WriteAll(path, "");
    auto db = OpenAt(path);

    auto before = InspectMigrationState(path, *db, DefaultMigrationSet());
    ASSERT_TRUE(before.ok()) << before.error().message();
    EXPECT_TRUE(before->fresh);
    EXPECT_FALSE(before->tracked);
    EXPECT_FALSE(before->up_to_date);
    // latest comes from the migration sources, not the database, so it is 5 even before anything
    // is applied.
    EXPECT_EQ(before->latest, 5);

    ASSERT_FALSE(Migrate(path, *db)) << "migrate";
    ExpectCurrentSchema(*db);

    auto after = InspectMigrationState(path, *db, DefaultMigrationSet());
    ASSERT_TRUE(after.ok()) << after.error().message();
    EXPECT_FALSE(after->fresh);
    EXPECT_TRUE(after->tracked);
    EXPECT_TRUE(after->up_to_date);
    EXPECT_EQ(after->current, 5);

    // The second call finds up_to_date and returns before set.Up, so the migration table keeps its
    // six rows (versions 0–5), and the version-0 row is still the first id.
    ASSERT_FALSE(Migrate(path, *db)) << "a second migrate does nothing";
    EXPECT_EQ(Int(*db, "SELECT count(*) FROM migrations"), 6);
    EXPECT_EQ(Int(*db, "SELECT min(id) FROM migrations WHERE version_id = 0"), 1);
    // No refusal happened, so no issue report may be written beside the database.
    EXPECT_TRUE(ReportFiles(fs::path(path).parent_path()).empty());
  }
}

TEST(Migrate, EncryptedDatabase) {
  std::array<unsigned char, 32> key{};
  key.fill(0x5a);
  const std::string path = DBPath();
  {
    // Migrated inside a scope so the keyed handle closes; reopening with the same key then proves
    // the schema was persisted, not only cached.
    auto db = OpenAt(path, key);
    ASSERT_FALSE(Migrate(path, *db));
  }
  auto db = OpenAt(path, key);
  ExpectCurrentSchema(*db);
  // A plain SQLite file starts with this 16-byte header string; with a key the on-disk bytes must
  // differ, showing the file is encrypted.
  EXPECT_NE(talvor::testing::ReadAll(path).substr(0, 16), std::string("SQLite format 3\0", 16));
}

void InsertEntry(sqldb::Queryer& q, std::string_view raw, std::int64_t* id_out = nullptr) {
  // INSERT OR IGNORE on the unique hash lets repeated calls share one snapshot pair, since every
  // transcription needs non-null references to both snapshot tables.
  Exec(q, "INSERT OR IGNORE INTO mode_snapshots (hash) VALUES ('m1')");
  Exec(q, "INSERT OR IGNORE INTO replacement_snapshots (hash) VALUES ('r1')");
  // processed_text is the raw text plus " processed", which the full-text tests use to tell the
  // two columns apart.
  auto r = q.Exec(
      "INSERT INTO transcriptions (timestamp, raw_text, processed_text, mode_snapshot_id, "
      "replacement_snapshot_id) VALUES ('2026-03-01T09:15:02Z', ?, ?, "
      "(SELECT id FROM mode_snapshots WHERE hash = 'm1'), "
      "(SELECT id FROM replacement_snapshots WHERE hash = 'r1'))",
      raw, std::string(raw) + " processed");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // last_insert_id is the new transcription's id, handed back only to callers that ask for it.
  if (id_out) *id_out = r->last_insert_id;
}

TEST(Migrate, VersionTwoMovesForwardKeepingItsRows) {
  const std::string path = DBPath();
  {
    auto db = OpenAt(path);
    // A database as an older program with two migration files would have left it, with rows
    // written before the upgrade.
    auto res = OlderSet(2).Up({}, *db);
    ASSERT_TRUE(res.ok()) << res.error().message();
    InsertEntry(*db, "first note about apples");
    InsertEntry(*db, "second note about pears");
    // reprocessed_from_entry_id is added by the second file, so version 2 can already store it;
    // the upgrade must keep that value.
    Exec(*db, "UPDATE transcriptions SET reprocessed_from_entry_id = 1 WHERE id = 2");
  }
  auto db = OpenAt(path);
  auto state = InspectMigrationState(path, *db, DefaultMigrationSet());
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(state->current, 2);
  EXPECT_FALSE(state->fresh);
  EXPECT_FALSE(state->up_to_date);

  ASSERT_FALSE(Migrate(path, *db));
  ExpectCurrentSchema(*db);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM transcriptions"), 2);
  EXPECT_EQ(Int(*db, "SELECT reprocessed_from_entry_id FROM transcriptions WHERE id = 2"), 1);
  std::string raw;
  ASSERT_FALSE(db->QueryRow("SELECT raw_text FROM transcriptions WHERE id = 1").Scan(raw));
  EXPECT_EQ(raw, "first note about apples");
  // The full-text index must cover rows that existed before the upgrade: "pears" is found at the
  // second entry's id.
  EXPECT_EQ(Int(*db, "SELECT rowid FROM transcriptions_fts WHERE transcriptions_fts MATCH 'pears'"), 2);
}

// Opening an up-to-date history only reads it, so it does not wait for (or fail on) another
// connection's write transaction. A version missing from the record still counts as pending.
TEST(Migrate, UpToDateDatabaseIsOnlyRead) {
  const std::string path = DBPath();
  auto holder = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *holder));
  // BEGIN IMMEDIATE takes the write lock and holds it, together with an uncommitted insert, while
  // the second connection opens and migrates.
  Exec(*holder, "BEGIN IMMEDIATE");
  InsertEntry(*holder, "written while another process opens");

  sqldb::OpenOptions quick;
  // A 50 ms busy timeout makes any attempt to write fail quickly, so success below shows the
  // migrate path never tried to write.
  quick.busy_timeout_ms = 50;
  quick.setup = {"PRAGMA foreign_keys = ON"};
  auto other = sqldb::DB::Open(path, quick);
  ASSERT_TRUE(other.ok());
  // The database is up to date, so MigrateWithSet returns after its read-only inspection and never
  // calls Up.
  base::Error err = Migrate(path, **other);
  EXPECT_FALSE(err) << err.message();
  // The holder's insert is not yet committed, so this connection still counts zero rows.
  EXPECT_EQ(Int(**other, "SELECT count(*) FROM transcriptions"), 0) << "the write is not committed";
  Exec(*holder, "COMMIT");
  EXPECT_TRUE(ReportFiles(fs::path(path).parent_path()).empty());

  // With version 4's row gone, the highest applied version is still 5, but up_to_date checks every
  // source version, so version 4 counts as pending.
  Exec(*holder, "DELETE FROM migrations WHERE version_id = 4");
  auto state = InspectMigrationState(path, **other, DefaultMigrationSet());
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(state->current, 5);
  EXPECT_FALSE(state->up_to_date);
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
  // The column filter shows the appended word is indexed only in processed_text; raw_text holds
  // only the original words.
  EXPECT_EQ(match("processed_text:processed"), 1);
  EXPECT_EQ(match("raw_text:processed"), 0);
  // The update trigger keeps the index in step: "quick" leaves raw_text's entries but stays in
  // processed_text, and the new word "lazy" is found.
  Exec(*db, "UPDATE transcriptions SET raw_text = 'a lazy dog' WHERE id = 1");
  EXPECT_EQ(match("raw_text:quick"), 0);
  EXPECT_EQ(match("processed_text:quick"), 1);
  EXPECT_EQ(match("lazy"), 1);
  // The FTS5 integrity-check command compares the index with the content table; Exec asserts that
  // the check passes.
  Exec(*db, "INSERT INTO transcriptions_fts(transcriptions_fts) VALUES ('integrity-check')");
}

// One line per row of a query's single text column.
std::vector<std::string> Lines(sqldb::Queryer& q, const std::string& sql) {
  std::vector<std::string> out;
  // Rows are read in the query's order; an error that stops the loop early is reported through
  // rows.Err.
  sqldb::Rows rows = q.Query(sql);
  while (rows.Next()) out.emplace_back(rows.row().Text(0));
  EXPECT_FALSE(rows.Err()) << sql << ": " << rows.Err().message();
  return out;
}

// Every column (type, not-null flag, default, key position) and every foreign key of the
// tables, as the migrations must leave them.
TEST(Schema, TablesColumnsAndForeignKeys) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *db));
  const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"mode_snapshots",
       {"id INTEGER nn=0 d=NULL pk=1", "hash TEXT nn=1 d=NULL pk=0", "mode_id TEXT nn=1 d='' pk=0",
        "mode_name TEXT nn=1 d='' pk=0", "language TEXT nn=1 d='' pk=0",
        "translate INTEGER nn=1 d=0 pk=0", "prompt TEXT nn=1 d='' pk=0",
        "vocabulary_json TEXT nn=1 d='[]' pk=0", "snapshot_json TEXT nn=1 d='{}' pk=0",
        "created_at TEXT nn=1 d=CURRENT_TIMESTAMP pk=0"}},
      {"replacement_snapshots",
       {"id INTEGER nn=0 d=NULL pk=1", "hash TEXT nn=1 d=NULL pk=0", "mode_id TEXT nn=1 d='' pk=0",
        "global_replacements_json TEXT nn=1 d='[]' pk=0",
        "mode_replacements_json TEXT nn=1 d='[]' pk=0", "snapshot_json TEXT nn=1 d='{}' pk=0",
        "created_at TEXT nn=1 d=CURRENT_TIMESTAMP pk=0"}},
      {"transcriptions",
       {"id INTEGER nn=0 d=NULL pk=1",
        "timestamp TEXT nn=1 d=NULL pk=0",
        "source TEXT nn=1 d='voice' pk=0",
        "raw_text TEXT nn=1 d='' pk=0",
        "replacement_text TEXT nn=1 d='' pk=0",
        "processed_text TEXT nn=1 d='' pk=0",
        "prompt_used TEXT nn=1 d='' pk=0",
        "duration_ms INTEGER nn=1 d=0 pk=0",
        "language TEXT nn=1 d='' pk=0",
        "processing_version INTEGER nn=1 d=1 pk=0",
        "llm_provider TEXT nn=1 d='' pk=0",
        "llm_model TEXT nn=1 d='' pk=0",
        "llm_enabled INTEGER nn=1 d=0 pk=0",
        "batch_run_id TEXT nn=1 d='' pk=0",
        "file_job_id TEXT nn=1 d='' pk=0",
        "ingestion_kind TEXT nn=1 d='' pk=0",
        "source_media_path TEXT nn=1 d='' pk=0",
        "watch_folder_id TEXT nn=1 d='' pk=0",
        "replay_of_entry_id INTEGER nn=1 d=0 pk=0",
        "mode_snapshot_id INTEGER nn=1 d=NULL pk=0",
        "replacement_snapshot_id INTEGER nn=1 d=NULL pk=0",
        "reprocessed_from_entry_id INTEGER nn=1 d=0 pk=0",
        "fk mode_snapshot_id -> mode_snapshots(id) on delete NO ACTION",
        "fk replacement_snapshot_id -> replacement_snapshots(id) on delete NO ACTION"}},
      {"collections",
       {"id TEXT nn=0 d=NULL pk=1", "name TEXT nn=1 d=NULL pk=0",
        "description TEXT nn=1 d='' pk=0", "color TEXT nn=1 d='' pk=0",
        "icon TEXT nn=1 d='' pk=0", "is_builtin INTEGER nn=1 d=0 pk=0",
        "created_at TEXT nn=1 d=NULL pk=0", "updated_at TEXT nn=1 d=NULL pk=0",
        "is_private INTEGER nn=1 d=0 pk=0"}},
      {"history_collections",
       {"history_id INTEGER nn=1 d=NULL pk=1", "collection_id TEXT nn=1 d=NULL pk=2",
        "added_at TEXT nn=1 d=NULL pk=0", "added_by TEXT nn=1 d=NULL pk=0",
        "confidence REAL nn=0 d=NULL pk=0", "reason TEXT nn=1 d='' pk=0",
        "fk collection_id -> collections(id) on delete CASCADE",
        "fk history_id -> transcriptions(id) on delete CASCADE"}},
      {"collection_rules",
       {"id TEXT nn=0 d=NULL pk=1", "collection_id TEXT nn=1 d=NULL pk=0",
        "enabled INTEGER nn=1 d=1 pk=0", "rule_type TEXT nn=1 d=NULL pk=0",
        "rule_config TEXT nn=1 d=NULL pk=0", "created_at TEXT nn=1 d=NULL pk=0",
        "updated_at TEXT nn=1 d=NULL pk=0",
        "fk collection_id -> collections(id) on delete CASCADE"}},
      {"collection_summaries",
       {"collection_id TEXT nn=0 d=NULL pk=1", "summary TEXT nn=1 d=NULL pk=0",
        "generated_at TEXT nn=1 d=NULL pk=0", "source_model TEXT nn=0 d=NULL pk=0",
        "source_provider TEXT nn=0 d=NULL pk=0",
        "fk collection_id -> collections(id) on delete CASCADE"}},
      {"semantic_documents",
       {"history_id INTEGER nn=1 d=NULL pk=1", "model_id TEXT nn=1 d=NULL pk=0",
        "provider TEXT nn=1 d=NULL pk=0", "dimensions INTEGER nn=1 d=NULL pk=0",
        "content_hash TEXT nn=1 d=NULL pk=0", "vector_json TEXT nn=1 d=NULL pk=0",
        "terms_json TEXT nn=1 d='[]' pk=0", "generated_at TEXT nn=1 d=NULL pk=0",
        "fk history_id -> transcriptions(id) on delete CASCADE"}},
      {"semantic_collection_profiles",
       {"collection_id TEXT nn=1 d=NULL pk=1", "model_id TEXT nn=1 d=NULL pk=0",
        "provider TEXT nn=1 d=NULL pk=0", "dimensions INTEGER nn=1 d=NULL pk=0",
        "item_count INTEGER nn=1 d=NULL pk=0", "vector_json TEXT nn=1 d=NULL pk=0",
        "top_terms_json TEXT nn=1 d='[]' pk=0", "generated_at TEXT nn=1 d=NULL pk=0",
        "fk collection_id -> collections(id) on delete CASCADE"}},
  };
  for (const auto& [table, want] : tables) {
    SCOPED_TRACE(table);
    std::vector<std::string> got = Lines(
        *db, "SELECT name || ' ' || type || ' nn=' || \"notnull\" || ' d=' || "
             "ifnull(dflt_value, 'NULL') || ' pk=' || pk FROM pragma_table_info('" + table + "')");
    // Foreign keys are sorted by their from column and appended after the columns, so one
    // comparison covers both.
    std::vector<std::string> fks =
        Lines(*db, "SELECT 'fk ' || \"from\" || ' -> ' || \"table\" || '(' || \"to\" || "
                   "') on delete ' || on_delete FROM pragma_foreign_key_list('" + table +
                       "') ORDER BY \"from\"");
    got.insert(got.end(), fks.begin(), fks.end());
    EXPECT_EQ(got, want);
  }
  // Only the three tables whose CREATE text contains AUTOINCREMENT qualify, so ids in those tables
  // are never reused after deletes.
  EXPECT_EQ(Lines(*db, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                       "'%AUTOINCREMENT%' AND name != 'migrations' ORDER BY name"),
            (std::vector<std::string>{"mode_snapshots", "replacement_snapshots", "transcriptions"}));
}

// Every index with its uniqueness and its key columns in order.
TEST(Schema, Indexes) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *db));
  EXPECT_EQ(
      Lines(*db,
            "SELECT m.name || ' ' || il.\"unique\" || ' ' || m.tbl_name || '(' || "
            "(SELECT group_concat(x.name || CASE WHEN x.desc THEN ' DESC' ELSE '' END, ', ') "
            "FROM pragma_index_xinfo(m.name) x WHERE x.key) || ')' "
            "FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name "
            "WHERE m.type = 'index' AND m.tbl_name != 'migrations' ORDER BY m.name"),
      (std::vector<std::string>{
          "idx_collection_rules_collection 0 collection_rules(collection_id)",
          "idx_collections_private 0 collections(is_private)",
          "idx_history_collections_collection 0 history_collections(collection_id)",
          "idx_history_collections_history 0 history_collections(history_id)",
          "idx_semantic_collection_profiles_model 0 semantic_collection_profiles(model_id, provider)",
          "idx_semantic_documents_generated 0 semantic_documents(generated_at)",
          "idx_semantic_documents_model 0 semantic_documents(model_id, provider)",
          "idx_transcriptions_batch_run_id 0 transcriptions(batch_run_id)",
          "idx_transcriptions_mode_snapshot 0 transcriptions(mode_snapshot_id)",
          "idx_transcriptions_replacement_snapshot 0 transcriptions(replacement_snapshot_id)",
          "idx_transcriptions_reprocessed_from_entry_id 0 transcriptions(reprocessed_from_entry_id)",
          "idx_transcriptions_source_media_path 0 transcriptions(source_media_path)",
          "idx_transcriptions_timestamp 0 transcriptions(timestamp DESC, id DESC)",
          "idx_transcriptions_watch_folder_id 0 transcriptions(watch_folder_id)",
          "sqlite_autoindex_collection_rules_1 1 collection_rules(id)",
          "sqlite_autoindex_collection_summaries_1 1 collection_summaries(collection_id)",
          "sqlite_autoindex_collections_1 1 collections(id)",
          "sqlite_autoindex_collections_2 1 collections(name)",
          "sqlite_autoindex_history_collections_1 1 history_collections(history_id, collection_id)",
          "sqlite_autoindex_mode_snapshots_1 1 mode_snapshots(hash)",
          "sqlite_autoindex_replacement_snapshots_1 1 replacement_snapshots(hash)",
          "sqlite_autoindex_semantic_collection_profiles_1 1 semantic_collection_profiles(collection_id)",
      }));
}

// The full-text table indexes the three texts of transcriptions and keeps no copy of them.
TEST(Schema, FullTextTableIsExternalContent) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *db));
  // The full-text table exposes the three text columns of transcriptions, in this order.
  EXPECT_EQ(Lines(*db, "SELECT name FROM pragma_table_info('transcriptions_fts')"),
            (std::vector<std::string>{"raw_text", "replacement_text", "processed_text"}));
  // FTS5 keeps its own copy of the text only in a _content shadow table; its absence means the
  // texts are read from transcriptions.
  EXPECT_EQ(Lines(*db, "SELECT name FROM sqlite_master WHERE name LIKE 'transcriptions_fts%' "
                       "ORDER BY name"),
            (std::vector<std::string>{"transcriptions_fts", "transcriptions_fts_config",
                                      "transcriptions_fts_data", "transcriptions_fts_docsize",
                                      "transcriptions_fts_idx"}))
      << "no _content table: the texts stay in transcriptions only";
  // Its row id is the entry's id, whatever the order of the rows.
  Exec(*db, "INSERT INTO mode_snapshots (hash) VALUES ('m'); "
            "INSERT INTO replacement_snapshots (hash) VALUES ('r'); "
            "INSERT INTO transcriptions (id, timestamp, raw_text, mode_snapshot_id, "
            "replacement_snapshot_id) VALUES (77, 't', 'walrus', 1, 1)");
  // The entry is inserted with an explicit id of 77, so the matching rowid proves the index uses
  // the entry's id rather than an insertion count.
  EXPECT_EQ(Int(*db, "SELECT rowid FROM transcriptions_fts WHERE transcriptions_fts MATCH 'walrus'"),
            77);
  std::string raw;
  ASSERT_FALSE(db->QueryRow("SELECT raw_text FROM transcriptions_fts WHERE rowid = 77").Scan(raw));
  // The text is read through the full-text table, which fetches it from transcriptions by rowid.
  EXPECT_EQ(raw, "walrus") << "read through from the content table";
}

TEST(Schema, ForeignKeysCascade) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *db));
  std::int64_t keep = 0, drop = 0;
  InsertEntry(*db, "kept entry", &keep);
  InsertEntry(*db, "dropped entry", &drop);
  Exec(*db, "INSERT INTO collections (id, name, created_at, updated_at) VALUES ('work', 'Work', 't', 't')");
  // Each of the two entries gets two memberships, inbox and work, plus one semantic document, so
  // the counts after the deletes distinguish what cascaded.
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

  // Deleting one entry removes its full-text entry, its two memberships and its semantic document;
  // the kept entry's two memberships remain.
  ASSERT_TRUE(db->Exec("DELETE FROM transcriptions WHERE id = ?", drop).ok());
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM transcriptions_fts WHERE transcriptions_fts MATCH 'dropped'"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM transcriptions_fts WHERE transcriptions_fts MATCH 'kept'"), 1);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections WHERE history_id = " + std::to_string(drop)), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM semantic_documents WHERE history_id = " + std::to_string(drop)), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections"), 2);

  // Deleting the work collection cascades to its memberships, rule, summary and profile; only the
  // kept entry's inbox membership survives.
  Exec(*db, "DELETE FROM collections WHERE id = 'work'");
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections WHERE collection_id = 'work'"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM collection_rules"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM collection_summaries"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM semantic_collection_profiles"), 0);
  EXPECT_EQ(Int(*db, "SELECT count(*) FROM history_collections WHERE collection_id = 'inbox'"), 1);

  // Snapshots referenced by an entry cannot go.
  base::Error err = db->Exec("DELETE FROM mode_snapshots").error();
  // The snapshot foreign keys are NO ACTION, so deleting a snapshot that an entry still references
  // fails as a constraint error.
  EXPECT_EQ(sqldb::PrimaryCode(err), SQLITE_CONSTRAINT) << err.message();
  // A membership needs an existing entry and collection.
  EXPECT_FALSE(db->Exec("INSERT INTO history_collections (history_id, collection_id, added_at, "
                        "added_by) VALUES (999, 'inbox', 't', 'user')")
                   .ok());
}

struct Refusal {
  // One refusal case: build prepares the database, and the other fields are the expected issue
  // code, kind, user and expected versions, message, and whether the OpenError carries an
  // underlying error as its cause.
  const char* name;
  std::function<void(sqldb::DB&)> build;
  std::string_view code;
  std::string_view kind;
  std::int64_t user, expected;
  std::string message;
  bool has_cause = false;
};

// Migrates using the handle's own path, bringing a case to version 5 before it is damaged.
void Current(sqldb::DB& db) { ASSERT_FALSE(Migrate(db.path(), db)); }

std::vector<Refusal> Refusals() {
  // Shared by three cases: no version-0 row, only version 0 beside the history tables, and a
  // migration table whose rows cannot be read; only the last carries the read error as its cause.
  const std::string no_history =
      "Talvor found a history database without valid migration history and left it unchanged.";
  // Shared by two cases: the migration table dropped with all nine tables present, so none is
  // missing, and a foreign recipes table, where all nine are missing. Neither case has fewer
  // missing than the full list, so neither reaches the missing-table issue.
  const std::string unexpected =
      "Talvor found an existing history database with an unexpected schema and left it unchanged.";
  // The transcriptions-only case leaves eight tables missing, which is non-empty and fewer than
  // nine, so the issue lists them in kRequiredTables order with user version 0.
  return {
      {"newer version",
       [](sqldb::DB& db) {
         Current(db);
         // Version 6 is not among the sources, so it becomes the foreign version, and the issue
         // reports user 6 against expected 5.
         Exec(db, "INSERT INTO migrations (version_id, is_applied) VALUES (6, 1)");
       },
       kCodeUnsupportedVersion, kKindIncompatibleSchema, 6, 5,
       "Talvor found a history database with unsupported migration version 6 and left it unchanged."},
      {"all tables without a migration table",
       [](sqldb::DB& db) {
         Current(db);
         // Without the migration table, inspection is untracked; with no required table missing,
         // it falls through to the unexpected-schema issue.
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
         // The applied versions reach latest (5), so the table check runs and reports the one
         // missing table with user 5.
         Exec(db, "DROP TABLE collection_summaries");
       },
       kCodeMissingRequiredTable, kKindIncompatibleSchema, 5, 5,
       "Talvor found a history database missing required tables (collection_summaries) and left "
       "it unchanged."},
      {"current version missing the column",
       [](sqldb::DB& db) {
         Current(db);
         // SQLite refuses to drop a column that an index uses, so the index goes first; the column
         // check then reports the missing column at version 5.
         Exec(db, "DROP INDEX idx_transcriptions_reprocessed_from_entry_id");
         Exec(db, "ALTER TABLE transcriptions DROP COLUMN reprocessed_from_entry_id");
       },
       kCodeMissingRequiredColumn, kKindIncompatibleSchema, 5, 5,
       "Talvor found a history database missing required column "
       "transcriptions.reprocessed_from_entry_id and left it unchanged."},
      {"no version-0 row",
       [](sqldb::DB& db) {
         Current(db);
         // Without the version-0 row, inspection refuses before looking at any other version.
         Exec(db, "DELETE FROM migrations WHERE version_id = 0");
       },
       kCodeIncompatibleSchema, kKindIncompatibleSchema, 0, 5, no_history},
      {"only version 0 beside history tables",
       [](sqldb::DB& db) {
         Current(db);
         // Only version 0 remains, so current is 0 while the tables exist (0 missing, fewer than
         // 9), which reads as tables without migration history.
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
    // The whole directory is removed so report files from earlier cases cannot make the count
    // below exceed one.
    fs::remove_all(dir);
    {
      auto db = OpenAt(path);
      // Built on its own connection, closed at the end of the scope so the changes are on disk
      // before the file is hashed.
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
    // The error message starts with the store name, the issue message and its code, in that form.
    EXPECT_EQ(err.message().rfind("history: " + c.message + " code=" + std::string(c.code), 0), 0u)
        << err.message();
    const store::OpenError* open_error = base::As<store::OpenError>(err);
    ASSERT_NE(open_error, nullptr);
    // Only the unreadable-migration-table case wraps an underlying error; the other refusals pass
    // an empty cause.
    EXPECT_EQ(static_cast<bool>(open_error->err), c.has_cause);

    auto reports = ReportFiles(dir);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(issue->report_path, reports[0]);
    auto report = nlohmann::json::parse(talvor::testing::ReadAll(reports[0]));
    EXPECT_EQ(report["code"], c.code);
    EXPECT_EQ(report["db_path"], path);

    EXPECT_FALSE(db->Close());
    EXPECT_EQ(FileSHA256(path), before) << "the database file was modified";
    // After a clean close, the same hash and no journal, WAL or shared-memory file show that the
    // refused open wrote nothing to the database.
    for (const char* side : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(path + side));
  }
}

TEST(Migrate, RunnerFailureIsMigrationFailedFromTheCurrentVersion) {
  const std::string path = DBPath();
  auto db = OpenAt(path);
  // The database stands at version 3, so two good files and then the broken one are pending.
  ASSERT_TRUE(OlderSet(3).Up({}, *db).ok());
  // Copied into a vector so a sixth file can be appended; set.files then views this vector, which
  // must stay alive while the set is used.
  std::vector<base::EmbeddedFile> files(DefaultMigrationSet().files.begin(),
                                        DefaultMigrationSet().files.end());
  // The broken file creates a table and then fails on a missing table, showing whether part of a
  // failed file survives.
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
  // The user version is the current version captured by inspection before Up ran; expected is 6
  // because latest now comes from the six-file set.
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

// Runs `on_step` once, when the connection first steps a statement whose text starts with
// `trigger` after one starting with `after` has run.
struct StepHook {
  std::string after, trigger;
  std::function<void()> on_step;
  bool armed = false, fired = false;

  // A trace callback for SQLITE_TRACE_STMT, where x is the statement's SQL text. It arms on a
  // statement starting with after, then fires once on the next one starting with trigger;
  // returning 0 is what SQLite expects.
  static int Callback(unsigned, void* ctx, void*, void* x) {
    auto* self = static_cast<StepHook*>(ctx);
    std::string_view sql = static_cast<const char*>(x);
    if (!self->armed && sql.rfind(self->after, 0) == 0) self->armed = true;
    if (self->armed && !self->fired && sql.rfind(self->trigger, 0) == 0) {
      self->fired = true;
      self->on_step();
    }
    return 0;
  }
  // Registers this object as the callback's context, so the hook must outlive the tracing, which
  // the test switches off before the hook goes away.
  void Install(sqldb::DB& db) { sqlite3_trace_v2(db.raw(), SQLITE_TRACE_STMT, Callback, this); }
};

// The application and the command line opening a new history at once: one migrates while the
// other inspects. The inspection must see one state of the file, not the migration table from
// before version 1 and the tables from after it (which reads as a database without valid
// migration history).
TEST(Migrate, InspectionSeesOneStateWhileAnotherConnectionMigrates) {
  const std::string path = DBPath();
  auto writer = OpenAt(path);
  // OlderSet(0) runs no migration file and leaves only the migration table with its version-0 row.
  ASSERT_TRUE(OlderSet(0).Up({}, *writer).ok()) << "the migration table with its version-0 row";
  // The writer waits at most 200 ms for locks, so its migration gives up while the inspection's
  // read transaction is open instead of blocking the test.
  Exec(*writer, "PRAGMA busy_timeout = 200");

  auto inspector = OpenAt(path);
  base::Error writer_err;
  // The writer starts migrating between the inspection reading the version rows and reading the
  // table names, the point where a split view would see version 0 with later tables.
  StepHook hook{"SELECT version_id FROM migrations", "SELECT name FROM sqlite_master",
                [&] { writer_err = OlderSet(5).Up({}, *writer).error(); }};
  hook.Install(*inspector);
  auto state = InspectMigrationState(path, *inspector, DefaultMigrationSet());
  // Tracing is switched off before the hook leaves scope, so the callback never runs with a
  // dangling context.
  sqlite3_trace_v2(inspector->raw(), 0, nullptr, nullptr);
  ASSERT_TRUE(hook.fired);
  ASSERT_TRUE(state.ok()) << state.error().message();
  // Inside one read transaction the inspection sees applied versions {0} and all nine tables
  // missing, so current is 0 and it reports fresh, not a refusal.
  EXPECT_TRUE(state->fresh);
  EXPECT_EQ(state->current, 0);
  EXPECT_TRUE(ReportFiles(fs::path(path).parent_path()).empty());

  // The writer waited for the inspection; migrating now brings the file forward as usual.
  EXPECT_EQ(sqldb::PrimaryCode(writer_err), SQLITE_BUSY) << writer_err.message();
  // With the reader finished, a normal migrate from the inspector's connection applies all five
  // files.
  ASSERT_FALSE(Migrate(path, *inspector));
  ExpectCurrentSchema(*inspector);
}

TEST(Migrate, LockedDatabaseIsStoreLocked) {
  const std::string path = DBPath();
  auto holder = OpenAt(path);
  ASSERT_FALSE(Migrate(path, *holder));
  // An exclusive lock keeps even readers out.
  Exec(*holder, "BEGIN EXCLUSIVE");

  sqldb::OpenOptions quick;
  quick.busy_timeout_ms = 50;
  // A 50 ms busy timeout turns the exclusive lock into a quick busy error rather than a long wait.
  auto other = sqldb::DB::Open(path, quick);
  ASSERT_TRUE(other.ok());
  // The migration sources are still read, giving expected 5; the locked read inside inspection
  // fails, and that error is classified as store locked with user 0.
  base::Error err = Migrate(path, **other);
  auto issue = store::IssueFromError(err);
  ASSERT_TRUE(issue.has_value()) << err.message();
  EXPECT_EQ(issue->code, kCodeStoreLocked);
  EXPECT_EQ(issue->kind, kKindLockedOrBusy);
  EXPECT_EQ(issue->user_schema_version, 0);
  EXPECT_EQ(issue->expected_schema_version, 5);
  // The issue keeps the SQLite error as its cause, so its primary code is still SQLITE_BUSY.
  EXPECT_EQ(sqldb::PrimaryCode(err), SQLITE_BUSY);
  // Releases the exclusive lock so the holder's connection ends in a normal state.
  Exec(*holder, "COMMIT");
}

}  // namespace
}  // namespace talvor::history
