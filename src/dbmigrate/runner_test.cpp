/*
 * Tests Runner against real SQLite files in a temporary home. The cases cover order and table
 * shape, rollback of a failing migration, applying only missing versions, a stop request,
 * rejecting bad sets before anything is written, and three connections migrating one file at once.
 */
#include "dbmigrate/runner.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sqldb/sqlite.h"
#include "testing/temp_home.h"

namespace talvor::dbmigrate {
namespace {

using base::EmbeddedFile;

// The file name can be chosen, so the concurrency test can open one shared file from several
// connections.
std::unique_ptr<sqldb::DB> OpenDB(const std::string& name = "m.db") {
  auto db = sqldb::DB::Open(talvor::testing::TempHome() + "/" + name);
  EXPECT_TRUE(db.ok()) << db.error().message();
  return std::move(db).value();
}

// n starts at -1, so a failed scan shows up as an impossible count as well as a test failure.
std::int64_t Count(sqldb::DB& db, const std::string& sql) {
  std::int64_t n = -1;
  base::Error err = db.QueryRow(sql).Scan(n);
  EXPECT_FALSE(err) << sql << ": " << err.message();
  return n;
}

// Given out of order on purpose: the runner sorts by version.
const EmbeddedFile kFiles[] = {
    {"000002_add_b.sql", "-- +dbmigrate Up\nCREATE TABLE b (x INTEGER);\n-- +dbmigrate Down\nSELECT 1;\n"},
    {"README.md", "not a migration"},
    {"000001_add_a.sql",
     "-- +dbmigrate Up\nCREATE TABLE a (x INTEGER);\nINSERT INTO a VALUES (1);\n"
     "-- +dbmigrate Down\nSELECT 1;\n"},
};

Set TestSet(std::span<const EmbeddedFile> files = kFiles) {
  return Set{"sqlite3", "migrations", "migrations", files};
}

TEST(Runner, CreatesTheTableWithVersionZeroAndAppliesInOrder) {
  auto db = OpenDB();
  auto runner = TestSet().Provider(*db);
  ASSERT_TRUE(runner.ok()) << runner.error().message();
  // Two sources: the README is skipped, and the files come back sorted even though kFiles lists
  // version 2 first.
  ASSERT_EQ(runner->Sources().size(), 2u);
  EXPECT_EQ(runner->Sources()[0].name, "000001_add_a.sql");
  EXPECT_EQ(runner->Sources()[1].path, "migrations/000002_add_b.sql");

  auto applied = runner->Up();
  ASSERT_TRUE(applied.ok()) << applied.error().message();
  ASSERT_EQ(applied->size(), 2u);
  EXPECT_EQ((*applied)[0].version, 1);
  EXPECT_EQ((*applied)[0].source, "migrations/000001_add_a.sql");
  EXPECT_EQ((*applied)[0].direction, "up");
  EXPECT_EQ((*applied)[1].version, 2);

  // The table's rows: version 0 first, then each migration once, with a UTC time stamp.
  sqldb::Rows rows = db->Query("SELECT id, version_id, is_applied, tstamp FROM migrations ORDER BY id");
  std::vector<std::int64_t> versions;
  while (rows.Next()) {
    std::int64_t id, version, is_applied;
    std::string tstamp;
    ASSERT_FALSE(rows.Scan(id, version, is_applied, tstamp));
    EXPECT_EQ(is_applied, 1);
    // Nineteen characters is the length of SQLite's datetime('now') text.
    EXPECT_EQ(tstamp.size(), 19u) << tstamp;  // "YYYY-MM-DD HH:MM:SS"
    versions.push_back(version);
  }
  ASSERT_FALSE(rows.Err());
  EXPECT_EQ(versions, (std::vector<std::int64_t>{0, 1, 2}));

  // Columns exactly as the table is defined.
  sqldb::Rows cols = db->Query("PRAGMA table_info(migrations)");
  std::vector<std::string> shape;
  while (cols.Next()) {
    // In SQLite's table_info, columns 1 to 5 are the name, type, not-null flag, default and
    // primary-key position.
    shape.push_back(std::string(cols.row().Text(1)) + " " + std::string(cols.row().Text(2)) +
                    " notnull=" + std::to_string(cols.row().Int64(3)) + " default=" +
                    std::string(cols.row().Text(4)) + " pk=" + std::to_string(cols.row().Int64(5)));
  }
  EXPECT_EQ(shape, (std::vector<std::string>{
                       "id INTEGER notnull=0 default= pk=1",
                       "version_id INTEGER notnull=1 default= pk=0",
                       "is_applied INTEGER notnull=1 default= pk=0",
                       "tstamp TIMESTAMP notnull=0 default=datetime('now') pk=0",
                   }));

  // A second Up finds every version applied, so it returns nothing and writes no row; the count
  // stays at 0, 1 and 2.
  auto again = runner->Up();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(Count(*db, "SELECT count(*) FROM migrations"), 3);
}

TEST(Runner, FailureKeepsEarlierMigrationsAndRollsBackItsOwn) {
  // 2_b's first statement succeeds and its second fails, so the test can show that this statement
  // is undone too.
  const EmbeddedFile files[] = {
      {"1_a.sql", "-- +dbmigrate Up\nCREATE TABLE a (x INTEGER);\n"},
      {"2_b.sql", "-- +dbmigrate Up\nCREATE TABLE b (x INTEGER);\nINSERT INTO nowhere VALUES (1);\n"},
      {"3_c.sql", "-- +dbmigrate Up\nCREATE TABLE c (x INTEGER);\n"},
  };
  auto db = OpenDB();
  auto res = TestSet(files).Up({}, *db);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().message(),
            "dbmigrate: failed to apply migrations/2_b.sql: statement 2: no such table: nowhere");
  // The SQLite result code can still be read after the error has been wrapped twice.
  EXPECT_EQ(sqldb::PrimaryCode(res.error()), SQLITE_ERROR);
  EXPECT_EQ(Count(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'a'"), 1);
  // Table b is gone even though its CREATE ran, and c was never tried because Up stopped at the
  // first failure.
  EXPECT_EQ(Count(*db, "SELECT count(*) FROM sqlite_master WHERE name IN ('b', 'c')"), 0);
  EXPECT_EQ(Count(*db, "SELECT max(version_id) FROM migrations"), 1);
}

TEST(Runner, AppliesOnlyWhatIsMissing) {
  auto db = OpenDB();
  // subspan(1) drops 000002_add_b, leaving the README and version 1.
  ASSERT_TRUE(TestSet(std::span(kFiles).subspan(1)).Up({}, *db).ok());  // README and version 1
  auto res = TestSet().Up({}, *db);
  ASSERT_TRUE(res.ok()) << res.error().message();
  ASSERT_EQ(res->size(), 1u);
  EXPECT_EQ((*res)[0].version, 2);
  // Table a still has one row, so version 1 did not run a second time.
  EXPECT_EQ(Count(*db, "SELECT count(*) FROM a"), 1);
}

TEST(Runner, StopRequestIsHonouredBetweenMigrations) {
  auto db = OpenDB();
  std::stop_source stop;
  stop.request_stop();
  auto res = TestSet().Up(stop.get_token(), *db);
  ASSERT_FALSE(res.ok());
  // The stop is checked only inside the loop, so the table and its version-0 row are still
  // created.
  EXPECT_EQ(Count(*db, "SELECT count(*) FROM migrations"), 1);  // only the version-0 row
}

TEST(Runner, RefusesBadSets) {
  auto db = OpenDB();
  const EmbeddedFile dup[] = {{"1_a.sql", "-- +dbmigrate Up\nSELECT 1;\n"},
                              {"01_b.sql", "-- +dbmigrate Up\nSELECT 1;\n"}};
  EXPECT_EQ(TestSet(dup).Provider(*db).error().message(),
            "dbmigrate: duplicate version 1: migrations/1_a.sql and migrations/01_b.sql");
  const EmbeddedFile broken[] = {{"1_a.sql", "CREATE TABLE a (x);\n"}};
  EXPECT_EQ(TestSet(broken).Provider(*db).error().message(),
            "dbmigrate: migrations/1_a.sql: line 1: statement before the Up marker");
  const EmbeddedFile unnumbered[] = {{"initial.sql", "-- +dbmigrate Up\n"}};
  EXPECT_FALSE(TestSet(unnumbered).Provider(*db).ok());
  EXPECT_FALSE((Set{"postgres", "migrations", "m", kFiles}.Provider(*db).ok()));
  // Rejected because the table name contains ";" and spaces, which are not allowed in an
  // identifier.
  EXPECT_FALSE((Set{"sqlite3", "migrations; DROP TABLE a", "m", kFiles}.Provider(*db).ok()));
  // Every bad set fails inside New, before EnsureTable could create anything.
  EXPECT_EQ(Count(*db, "SELECT count(*) FROM sqlite_master"), 0) << "nothing was written";
}

// Two connections migrating the same file at once (the application and the command line):
// each version is applied exactly once and neither fails.
TEST(Runner, ConcurrentRunnersApplyEachVersionOnce) {
  std::vector<EmbeddedFile> files;
  std::vector<std::string> names, bodies;
  for (int v = 1; v <= 20; ++v) {
    names.push_back(std::to_string(v) + "_t.sql");
    bodies.push_back("-- +dbmigrate Up\nCREATE TABLE t" + std::to_string(v) + " (x INTEGER);\n");
  }
  for (int i = 0; i < 20; ++i) files.push_back({names[i], bodies[i]});
  // Opened before the threads start and used only for the final counts.
  auto first = OpenDB("c.db");
  std::atomic<int> failures{0};
  std::atomic<std::size_t> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    // Each thread opens its own connection to the shared file, as separate processes would.
    threads.emplace_back([&] {
      auto db = sqldb::DB::Open(talvor::testing::TempHome() + "/c.db");
      if (!db.ok()) {
        failures++;
        return;
      }
      auto res = TestSet(files).Up({}, **db);
      if (!res.ok()) {
        ADD_FAILURE() << res.error().message();
        failures++;
        return;
      }
      // A sum of 20 means each version was reported by exactly one thread. The others got false
      // from ApplyOne's recheck.
      total += res->size();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(total.load(), 20u);
  // 21 rows is the version-0 row plus 20 migrations. With 21 distinct versions too, no version was
  // recorded twice, version 0 included.
  EXPECT_EQ(Count(*first, "SELECT count(*) FROM migrations"), 21);
  EXPECT_EQ(Count(*first, "SELECT count(DISTINCT version_id) FROM migrations"), 21);
}

}  // namespace
}  // namespace talvor::dbmigrate
