/*
 * Tests Status and MigrateUp against a real history.db in the fixture's data directory. The cases
 * cover a database that does not exist yet, one fully migrated by Open, one left at an older
 * version, and one recording a version newer than any built-in migration. Two further tests feed
 * BuildMigrationStatus and AppliedMigrationTimes hand-made inputs to pin down how duplicate,
 * missing and unknown rows are counted. The fixture forgets the stored key before and after each
 * case, so key state never carries over between tests.
 */
#include "history/migration_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/log.h"
#include "history/open_db.h"
#include "history/open_issue.h"
#include "history/test_fixtures.h"
#include "store/issue.h"
#include "store/private_files.h"

namespace talvor::history {
namespace {

using testfix::DataDir;
using testfix::DBFile;

// Entry i is the file name of version i + 1, and the tests index it that way.
const std::vector<std::string> kNames = {
    "000001_initial.sql", "000002_add_reprocessed_from_entry_id.sql",
    "000003_add_collections.sql", "000004_add_semantic_index.sql",
    "000005_add_collection_privacy.sql"};

class MigrationCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testfix::ForgetKey();
    // The private data directory must exist before any case opens the database in it.
    ASSERT_FALSE(store::EnsurePrivateDir(DataDir()));
  }
  void TearDown() override { testfix::ForgetKey(); }
};

// An encrypted database with the stored key, brought to `version` by the older program.
void MakeEncryptedAt(std::size_t version) {
  // OpenDB here creates and stores the key that Status and MigrateUp later load.
  auto db = OpenDB(DBFile());
  ASSERT_TRUE(db.ok()) << testfix::Describe(db.error());
  // OlderSet applies migrations only up to `version`, which leaves the later built-in migrations
  // pending.
  ASSERT_TRUE(testfix::OlderSet(version).Up({}, **db).ok());
  // Two entries are inserted so the upgrade test can check that existing rows survive.
  ASSERT_TRUE(testfix::InsertEntries(**db, 2));
}

TEST_F(MigrationCommandsTest, StatusOfAMissingDatabase) {
  auto status = Status(DataDir());
  ASSERT_TRUE(status.ok()) << testfix::Describe(status.error());
  EXPECT_EQ(status->current, 0);
  EXPECT_EQ(status->target, 5);
  EXPECT_TRUE(status->pending);
  ASSERT_EQ(status->migrations.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(status->migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(status->migrations[i].name, kNames[i]);
    EXPECT_EQ(status->migrations[i].state, "pending");
    EXPECT_TRUE(status->migrations[i].applied_at.IsZero());
  }
  // Status still goes through OpenDB, so asking for the status of a missing database stores a key.
  EXPECT_EQ(testfix::StoredKey().size(), 64u) << "a key was stored";
  auto db = OpenDB(DBFile());
  ASSERT_TRUE(db.ok());
  // The status query must not create any tables.
  auto empty = StoreIsEffectivelyEmpty(**db);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(*empty) << "no tables were made";
}

TEST_F(MigrationCommandsTest, StatusAfterOpen) {
  // Applied times are stored with second precision, so the lower bound is truncated to whole
  // seconds. Otherwise a migration applied in the same second could look earlier than the bound.
  const base::Time before = base::Now().UTC().Truncate(base::kSecond);
  ASSERT_TRUE(Open(DataDir()).ok());
  auto status = Status(DataDir());
  ASSERT_TRUE(status.ok()) << testfix::Describe(status.error());
  EXPECT_EQ(status->current, 5);
  EXPECT_EQ(status->target, 5);
  EXPECT_FALSE(status->pending);
  ASSERT_EQ(status->migrations.size(), 5u);
  for (const MigrationState& m : status->migrations) {
    EXPECT_EQ(m.state, "applied");
    EXPECT_TRUE(m.applied_at.IsUTC());
    EXPECT_FALSE(m.applied_at.Before(before)) << m.applied_at.Format(base::kRFC3339);
    // One second of slack covers a time recorded just before this check runs.
    EXPECT_FALSE(m.applied_at.After(base::Now().Add(base::kSecond)));
  }
}

TEST_F(MigrationCommandsTest, StatusAndMigrateUpOfAnOlderDatabase) {
  MakeEncryptedAt(2);
  auto status = Status(DataDir());
  ASSERT_TRUE(status.ok()) << testfix::Describe(status.error());
  EXPECT_EQ(status->current, 2);
  EXPECT_TRUE(status->pending);
  // Index 1 is version 2, the last one applied, and index 2 is version 3, the first pending one.
  EXPECT_EQ(status->migrations[1].state, "applied");
  EXPECT_EQ(status->migrations[2].state, "pending");

  auto up = MigrateUp(DataDir());
  ASSERT_TRUE(up.ok()) << testfix::Describe(up.error());
  // From version 2, MigrateUp applies versions 3, 4 and 5, in order.
  ASSERT_EQ(up->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*up)[i].version, static_cast<std::int64_t>(i + 3));
    EXPECT_EQ((*up)[i].name, kNames[i + 2]);
    EXPECT_EQ((*up)[i].direction, "up");
  }

  // A second run finds nothing pending and returns an empty list, not an error.
  auto again = MigrateUp(DataDir());
  ASSERT_TRUE(again.ok()) << testfix::Describe(again.error());
  EXPECT_TRUE(again->empty());
  auto after = Status(DataDir());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->current, 5);
  EXPECT_FALSE(after->pending);

  auto db = OpenDB(DBFile());
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(testfix::Count(**db, "transcriptions"), 2) << "rows untouched";
}

TEST_F(MigrationCommandsTest, NewerDatabaseIsRefusedByBoth) {
  MakeEncryptedAt(5);
  {
    auto db = OpenDB(DBFile());
    ASSERT_TRUE(db.ok());
    // Recording version 6 as applied makes the database newer than every built-in migration.
    ASSERT_TRUE((*db)->Exec("INSERT INTO migrations (version_id, is_applied) VALUES (6, 1)").ok());
  }
  auto status = Status(DataDir());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(store::IssueFromError(status.error())->code, kCodeUnsupportedVersion);

  auto up = MigrateUp(DataDir());
  ASSERT_FALSE(up.ok());
  auto issue = store::IssueFromError(up.error());
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->code, kCodeUnsupportedVersion);
  // The refusal reports the recorded version 6, not the built-in target 5.
  EXPECT_EQ(issue->user_schema_version, 6);
}

TEST(BuildMigrationStatus, LastRowWinsAndUnknownVersionsDoNotCount) {
  std::vector<dbmigrate::Migration> sources(3);
  for (int i = 0; i < 3; ++i) {
    sources[i].version = i + 1;
    sources[i].name = kNames[i];
  }
  AppliedTimes applied;
  // Versions 0 and 9 match no source, so they change neither current nor pending. Version 2 is
  // missing, which sets pending.
  applied.versions = {0, 1, 3, 9};
  applied.times[1] = base::Unix(100, 0).UTC();
  MigrationStatus s = BuildMigrationStatus(sources, applied);
  EXPECT_EQ(s.current, 3);
  EXPECT_EQ(s.target, 3);
  EXPECT_TRUE(s.pending);
  EXPECT_EQ(s.migrations[0].applied_at, base::Unix(100, 0));
  // Version 3 is in versions but not in times, so it counts as applied while keeping the zero
  // time.
  EXPECT_TRUE(s.migrations[2].applied_at.IsZero()) << "applied without a recorded time";
  // migrations[1] is version 2, which the applied set leaves out.
  EXPECT_EQ(s.migrations[1].state, "pending");
}

TEST_F(MigrationCommandsTest, AppliedMigrationTimesReadsTheTableInOrder) {
  auto db = testfix::OpenRaw(DBFile());
  ASSERT_TRUE(db);
  // The migration table is created by hand on a raw connection, so the test controls every row.
  ASSERT_TRUE(db->Exec("CREATE TABLE migrations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "version_id INTEGER NOT NULL, is_applied INTEGER NOT NULL, tstamp TIMESTAMP)")
                  .ok());
  // The rows cover an applied version 0, version 1 twice with different times, version 2 with a
  // NULL stamp, and version 3 marked as not applied.
  ASSERT_TRUE(db->Exec("INSERT INTO migrations (version_id, is_applied, tstamp) VALUES "
                       "(0, 1, '2026-03-01 09:15:02'), (1, 1, '2026-03-01 09:15:03'), "
                       "(1, 1, '2026-03-02 10:00:00'), (2, 1, NULL), (3, 0, '2026-03-01 09:00:00')")
                  .ok());
  auto got = AppliedMigrationTimes(*db);
  ASSERT_TRUE(got.ok()) << testfix::Describe(got.error());
  // Version 3 is left out because its row has is_applied = 0. Version 0 is kept, since this reader
  // does not check versions against the sources.
  EXPECT_EQ(got->versions, (std::set<std::int64_t>{0, 1, 2}));
  ASSERT_TRUE(got->times.contains(1));
  // The second version-1 row wins, and its datetime text comes back as a UTC time.
  EXPECT_EQ(got->times[1].Format(base::kRFC3339), "2026-03-02T10:00:00Z");
  EXPECT_FALSE(got->times.contains(2));
}

}  // namespace
}  // namespace talvor::history
