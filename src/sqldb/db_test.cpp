/*
 * Exercises the SQL access layer against database files under a temporary home: bound parameters
 * and scanning, error codes, cipher keys, setup statements, the Unicode lower-case function,
 * transactions, same-thread re-entry, the prepared-statement cache and locking across threads and
 * across separate handles. Each test opens its own handle with MustOpen and leaves closing to the
 * handle's destructor unless the test is about Close. The concurrency tests check their counters
 * only after every thread has joined.
 */
#include "sqldb/db.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sqldb/sqlite.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::sqldb {
namespace {

// Tests that need more than one file at once pass distinct names so the files do not collide.
std::string DBPath(const char* name = "t.db") { return talvor::testing::TempHome() + "/" + name; }

// Records the open error as a non-fatal test failure and returns null, so the caller gets no
// handle to use.
std::unique_ptr<DB> MustOpen(const std::string& path, const OpenOptions& opts = {}) {
  auto db = DB::Open(path, opts);
  EXPECT_TRUE(db.ok()) << db.error().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

// A failing statement is reported together with its SQL text; the ASSERT leaves only this helper,
// not the calling test.
void MustExec(Queryer& q, std::string_view sql) {
  auto r = q.Exec(sql);
  ASSERT_TRUE(r.ok()) << sql << ": " << r.error().message();
}

// The table text is spliced into the SQL, so callers can append a WHERE clause as well (see
// UnicodeLower); n stays -1 when the query fails.
std::int64_t Count(Queryer& q, std::string_view table) {
  std::int64_t n = -1;
  base::Error err = q.QueryRow(std::string("SELECT count(*) FROM ") + std::string(table)).Scan(n);
  EXPECT_FALSE(err) << err.message();
  return n;
}

TEST(DB, BuildIsSQLCipher4WithFTS5) {
  auto db = MustOpen(DBPath());
  std::string version;
  ASSERT_FALSE(db->QueryRow("PRAGMA cipher_version").Scan(version));
  // rfind at position 0 is a prefix test: it passes for any version text beginning with "4.".
  EXPECT_EQ(version.rfind("4.", 0), 0u) << version;
  std::int64_t fts5 = 0;
  ASSERT_FALSE(db->QueryRow("SELECT sqlite_compileoption_used('ENABLE_FTS5')").Scan(fts5));
  EXPECT_EQ(fts5, 1);
  MustExec(*db, "CREATE VIRTUAL TABLE f USING fts5(body)");
}

TEST(DB, BoundParametersRoundTrip) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT, n INTEGER, d REAL, "
                "b BLOB, o TEXT)");
  // Quotes, a semicolon and a comment marker: stored and read back verbatim, this shows bound text
  // is never parsed as SQL.
  const std::string tricky = "it's \"quoted\"; DROP TABLE t; --";
  // Three bytes with a NUL in the middle; reading it back whole shows text length comes from the
  // column's byte count, not from a terminator.
  const std::string with_nul("a\0b", 3);
  const std::array<unsigned char, 3> bytes{0, 255, 7};
  const std::optional<std::string> absent;
  // -9007199254740993 lies beyond 2^53 (9007199254740992), where a double can no longer hold every
  // integer, so an exact round trip shows the value travels as a 64-bit integer; the empty
  // optional binds NULL.
  auto r = db->Exec("INSERT INTO t (s, n, d, b, o) VALUES (?, ?, ?, ?, ?)", tricky,
                    std::int64_t{-9007199254740993}, 2.5, Blob{bytes}, absent);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->last_insert_id, 1);
  EXPECT_EQ(r->rows_affected, 1);
  ASSERT_TRUE(db->Exec("INSERT INTO t (s, n) VALUES (?, ?)", with_nul, true).ok());

  std::string s;
  std::int64_t n = 0;
  double d = 0;
  std::vector<unsigned char> b;
  // Preset to a value so the test can see Scan reset the optional when the column is NULL.
  std::optional<std::string> o = "set";
  ASSERT_FALSE(db->QueryRow("SELECT s, n, d, b, o FROM t WHERE id = ?", 1).Scan(s, n, d, b, o));
  EXPECT_EQ(s, tricky);
  EXPECT_EQ(n, -9007199254740993);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(b, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  EXPECT_FALSE(o.has_value());
  const std::optional<std::string> present = "here";
  ASSERT_TRUE(db->Exec("UPDATE t SET o = ? WHERE id = 1", present).ok());
  ASSERT_FALSE(db->QueryRow("SELECT o FROM t WHERE id = 1").Scan(o));
  EXPECT_EQ(o, "here");
  ASSERT_FALSE(db->QueryRow("SELECT s FROM t WHERE id = 2").Scan(s));
  EXPECT_EQ(s, with_nul);
  EXPECT_EQ(Count(*db, "t"), 2);

  // Arguments built at run time.
  std::vector<Value> values{Value("x"), Value(3)};
  // A list built at run time goes through ExecArgs with a span instead of the variadic Exec.
  ASSERT_TRUE(db->ExecArgs("INSERT INTO t (s, n) VALUES (?, ?)", ArgsOf(values)).ok());
  ASSERT_FALSE(db->QueryRow("SELECT n FROM t WHERE s = ?", "x").Scan(n));
  EXPECT_EQ(n, 3);
}

// SQLite binds a null data pointer as NULL: empty texts and blobs must still bind as values.
TEST(DB, EmptyTextAndBlobAreNotNull) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE e (s TEXT NOT NULL, b BLOB NOT NULL)");
  // Both columns are NOT NULL, so the insert itself would fail if either empty value were bound as
  // NULL.
  ASSERT_TRUE(db->Exec("INSERT INTO e VALUES (?, ?)", std::string_view(), Blob{}).ok());
  std::string type_s, type_b;
  ASSERT_FALSE(db->QueryRow("SELECT typeof(s), typeof(b) FROM e").Scan(type_s, type_b));
  EXPECT_EQ(type_s, "text");
  EXPECT_EQ(type_b, "blob");
  const std::vector<unsigned char> empty_blob;
  std::int64_t n = 0;
  // NULL never compares equal to anything, so a match against '' and an empty blob proves the
  // stored values are empty, not NULL.
  ASSERT_FALSE(
      db->QueryRow("SELECT count(*) FROM e WHERE s = ? AND b = ?", "", Blob{empty_blob}).Scan(n));
  EXPECT_EQ(n, 1);
}

TEST(DB, ScanRefusesNullAndWrongCounts) {
  auto db = MustOpen(DBPath());
  std::int64_t n = 0;
  std::string s;
  // Each case checks only a distinctive part of the message, since the full text also names the
  // column.
  EXPECT_NE(db->QueryRow("SELECT NULL").Scan(n).message().find("converting NULL to int64"),
            std::string::npos);
  EXPECT_NE(db->QueryRow("SELECT 1, 2").Scan(n).message().find("expected 2 destination"),
            std::string::npos);
  EXPECT_NE(db->QueryRow("SELECT 'abc'").Scan(n).message().find("invalid syntax"),
            std::string::npos);
  bool flag = false;
  // 2 is an integer but not 0 or 1, so the bool scan returns an error (a true Error).
  EXPECT_TRUE(db->QueryRow("SELECT 2").Scan(flag));
  EXPECT_FALSE(db->QueryRow("SELECT 1").Scan(flag));
  EXPECT_TRUE(flag);
  // Argument counts are checked against the statement's placeholders and reported as errors, both
  // too few and too many.
  EXPECT_EQ(db->Exec("SELECT ?, ?", 1).error().message(), "sql: expected 2 arguments, got 1");
  EXPECT_EQ(db->Exec("SELECT ?", 1, 2).error().message(), "sql: expected 1 arguments, got 2");
  EXPECT_EQ(db->QueryRow("SELECT 1; SELECT 2").Scan(n).message(),
            "sql: query has more than one statement");
  // Text after the last semicolon that is only a comment does not count as a second statement.
  EXPECT_FALSE(db->QueryRow("SELECT 7; -- why").Scan(n));
  EXPECT_EQ(n, 7);
}

TEST(DB, NoRowsIsTheSentinel) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE t (x INTEGER)");
  std::int64_t x = 0;
  // No matching row gives the shared sentinel, recognisable with base::Is rather than by its text.
  base::Error err = db->QueryRow("SELECT x FROM t WHERE x = ?", 42).Scan(x);
  EXPECT_TRUE(base::Is(err, kErrNoRows));
  EXPECT_EQ(err.message(), "sql: no rows in result set");
  // The connection is free again afterwards.
  EXPECT_TRUE(db->Exec("INSERT INTO t VALUES (1)").ok());
}

TEST(DB, ErrorsCarryPrimaryAndExtendedCodes) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE t (x INTEGER UNIQUE)");
  MustExec(*db, "INSERT INTO t VALUES (1)");
  base::Error err = db->Exec("INSERT INTO t VALUES (1)").error();
  const SQLiteError* e = base::As<SQLiteError>(err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, SQLITE_CONSTRAINT);
  EXPECT_EQ(e->extended_code, SQLITE_CONSTRAINT_UNIQUE);
  // The message is SQLite's own text with no prefix added by the layer.
  EXPECT_EQ(err.message(), "UNIQUE constraint failed: t.x");
  // PrimaryCode still finds the SQLite payload after the error has been wrapped with more context.
  EXPECT_EQ(PrimaryCode(base::Wrap(err, "history: add")), SQLITE_CONSTRAINT);

  base::Error syntax_err = db->Exec("SELEC 1").error();
  const SQLiteError* syntax = base::As<SQLiteError>(syntax_err);
  ASSERT_NE(syntax, nullptr);
  EXPECT_EQ(syntax->code, SQLITE_ERROR);
}

TEST(DB, NotADatabaseAndWrongKey) {
  const std::string garbage = DBPath("garbage.db");
  // 4096 bytes that are not a database: Open still succeeds, and the failure shows only when the
  // first query reads the file.
  talvor::testing::WriteAll(garbage, std::string(4096, 'x'));
  auto db = MustOpen(garbage);
  std::int64_t n = 0;
  EXPECT_EQ(PrimaryCode(db->QueryRow("SELECT count(*) FROM sqlite_master").Scan(n)), SQLITE_NOTADB);

  const std::string path = DBPath("enc.db");
  std::array<unsigned char, 32> key{};
  // A fixed key with bytes 1 through 32.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i + 1);
  {
    OpenOptions opts;
    opts.key = key;
    auto enc = MustOpen(path, opts);
    MustExec(*enc, "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('secret')");
  }
  // The first 16 bytes differ from the plain SQLite file header, so the data on disk is encrypted.
  EXPECT_NE(talvor::testing::ReadAll(path).substr(0, 16), std::string("SQLite format 3\0", 16));

  std::array<unsigned char, 32> wrong = key;
  // A single flipped bit is enough: Open accepts the wrong key and the first read fails with
  // SQLITE_NOTADB.
  wrong[0] ^= 1;
  OpenOptions bad;
  bad.key = wrong;
  auto other = MustOpen(path, bad);
  EXPECT_EQ(PrimaryCode(other->QueryRow("SELECT count(*) FROM sqlite_master").Scan(n)), SQLITE_NOTADB);

  OpenOptions good;
  good.key = key;
  auto again = MustOpen(path, good);
  std::string x;
  ASSERT_FALSE(again->QueryRow("SELECT x FROM t").Scan(x));
  EXPECT_EQ(x, "secret");
  EXPECT_FALSE(again->Close());

  // The key is the raw cipher key, the same one the statement PRAGMA key = "x'<hex>'" sets.
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::string pragma = "PRAGMA key = \"x'";
  // Two lower-case hex digits per byte, so byte 1 becomes "01" and the 32 bytes give 64 digits.
  for (unsigned char b : key) pragma += fmt::format("{:02x}", b);
  pragma += "'\"";
  EXPECT_EQ(sqlite3_exec(c, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(c, "SELECT x FROM t", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(c);
  sqlite3_close(c);

  std::array<unsigned char, 16> short_key{};
  OpenOptions wrong_size;
  wrong_size.key = short_key;
  // A key of the wrong length is refused by Open itself, before any SQL runs.
  EXPECT_EQ(DB::Open(path, wrong_size).error().message(), "sql: raw key must be 32 bytes, got 16");
}

TEST(DB, SetupStatementsAndBusyTimeout) {
  OpenOptions opts;
  opts.setup = {"PRAGMA foreign_keys = ON"};
  auto db = MustOpen(DBPath(), opts);
  std::int64_t fk = 0, timeout = 0;
  ASSERT_FALSE(db->QueryRow("PRAGMA foreign_keys").Scan(fk));
  ASSERT_FALSE(db->QueryRow("PRAGMA busy_timeout").Scan(timeout));
  EXPECT_EQ(fk, 1);
  // 5000 is the default busy timeout, applied even though these options never set it.
  EXPECT_EQ(timeout, 5000);

  OpenOptions broken;
  broken.setup = {"PRAGMA nonsense(("};
  auto failed = DB::Open(DBPath("b.db"), broken);
  ASSERT_FALSE(failed.ok());
  // A setup statement that fails makes Open fail, carrying SQLite's result code.
  EXPECT_EQ(PrimaryCode(failed.error()), SQLITE_ERROR);

  OpenOptions missing;
  missing.create = false;
  auto absent = DB::Open(DBPath("absent.db"), missing);
  ASSERT_FALSE(absent.ok());
  // With create off, a missing file fails at open time with SQLITE_CANTOPEN.
  EXPECT_EQ(PrimaryCode(absent.error()), SQLITE_CANTOPEN);
}

TEST(DB, UnicodeLower) {
  auto db = MustOpen(DBPath());
  std::string s;
  ASSERT_FALSE(db->QueryRow("SELECT unicode_lower(?)", "ÄBC").Scan(s));
  EXPECT_EQ(s, "äbc");
  ASSERT_FALSE(db->QueryRow("SELECT lower(?)", "ÄBC").Scan(s));
  EXPECT_EQ(s, "Äbc");  // SQLite's own lower() stops at ASCII
  ASSERT_FALSE(db->QueryRow("SELECT unicode_lower(?)", "ΣΊΣΥΦΟΣ İ Ǆ").Scan(s));
  EXPECT_EQ(s, "σίσυφοσ i ǆ");  // simple mapping: no final sigma, İ to plain i
  // An invalid UTF-8 byte is replaced rather than making the call fail.
  ASSERT_FALSE(db->QueryRow("SELECT unicode_lower(?)", std::string("A\xff")).Scan(s));
  EXPECT_EQ(s, "a\xEF\xBF\xBD");
  std::optional<std::string> null_result = "x";
  // NULL in gives NULL out, which clears the optional.
  ASSERT_FALSE(db->QueryRow("SELECT unicode_lower(NULL)").Scan(null_result));
  EXPECT_FALSE(null_result.has_value());
  // A number argument is lower-cased as its text form.
  ASSERT_FALSE(db->QueryRow("SELECT unicode_lower(12)").Scan(s));
  EXPECT_EQ(s, "12");
  // Usable in conditions.
  MustExec(*db, "CREATE TABLE m (name TEXT); INSERT INTO m VALUES ('Öffentlich'), ('Privat')");
  EXPECT_EQ(Count(*db, "m WHERE unicode_lower(name) = 'öffentlich'"), 1);
}

TEST(DB, TransactionsCommitAndRollBack) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE t (x INTEGER)");
  {
    auto tx = db->Begin();
    ASSERT_TRUE(tx.ok()) << tx.error().message();
    ASSERT_TRUE(tx->Exec("INSERT INTO t VALUES (1)").ok());
    EXPECT_EQ(Count(*tx, "t"), 1);
  }  // dropped without commit: rolled back
  EXPECT_EQ(Count(*db, "t"), 0);

  const base::Error boom = base::NewError("boom");
  // The function's own error comes back unchanged, and its insert is rolled back.
  base::Error err = db->InTx([&](Tx& tx) -> base::Error {
    if (auto r = tx.Exec("INSERT INTO t VALUES (2)"); !r.ok()) return r.error();
    return boom;
  });
  EXPECT_TRUE(base::Is(err, boom));
  EXPECT_EQ(Count(*db, "t"), 0);

  // On success Exec(...).error() is an empty Error, so InTx commits.
  err = db->InTx([&](Tx& tx) { return tx.Exec("INSERT INTO t VALUES (3)").error(); });
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(Count(*db, "t"), 1);

  auto tx = db->Begin();
  ASSERT_TRUE(tx.ok());
  ASSERT_FALSE(tx->Commit());
  // After Commit the transaction is done: a second Commit and any further statement return
  // kErrTxDone.
  EXPECT_TRUE(base::Is(tx->Commit(), kErrTxDone));
  EXPECT_TRUE(base::Is(tx->Exec("SELECT 1").error(), kErrTxDone));

  // A write statement that fails inside a transaction leaves it usable and rollback clean.
  auto tx2 = db->Begin();
  ASSERT_TRUE(tx2.ok());
  // The statement fails on a missing table, yet the transaction stays open and Rollback still
  // succeeds.
  EXPECT_FALSE(tx2->Exec("INSERT INTO missing VALUES (1)").ok());
  EXPECT_FALSE(tx2->Rollback());
}

TEST(DB, NestedStatementsInsideATransaction) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  base::Error err = db->InTx([](Tx& tx) -> base::Error {
    // Both result sets and the inserts run under the transaction's one lease, so none of them gets
    // kErrConnInUse.
    Rows outer = tx.Query("SELECT x FROM t ORDER BY x");
    while (outer.Next()) {
      std::int64_t x = 0;
      TALVOR_RETURN_IF_ERROR(outer.Scan(x));
      // The same text again while the first is still stepping.
      Rows inner = tx.Query("SELECT x FROM t ORDER BY x");
      int n = 0;
      while (inner.Next()) ++n;
      TALVOR_RETURN_IF_ERROR(inner.Err());
      // At least 3 rather than exactly 3, because rows inserted earlier in this loop may also show
      // up in later inner scans.
      if (n < 3) return base::NewError("inner query saw too few rows");
      TALVOR_RETURN_IF_ERROR(tx.Exec("INSERT INTO t VALUES (?)", x + 10).error());
    }
    return outer.Err();
  });
  ASSERT_FALSE(err) << err.message();
  // 3 original rows plus one inserted copy for each of them.
  EXPECT_EQ(Count(*db, "t"), 6);
}

TEST(DB, SameThreadReentryFailsInsteadOfDeadlocking) {
  auto db = MustOpen(DBPath());
  MustExec(*db, "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)");
  {
    Rows rows = db->Query("SELECT x FROM t");
    ASSERT_TRUE(rows.Next());
    // While this thread's unfinished result set holds the connection, the handle refuses at once
    // instead of waiting on itself.
    EXPECT_TRUE(base::Is(db->Exec("SELECT 1").error(), kErrConnInUse));
  }  // closing the rows frees the connection
  EXPECT_TRUE(db->Exec("SELECT 1").ok());
  auto tx = db->Begin();
  ASSERT_TRUE(tx.ok());
  // An open transaction holds the connection too, so a second Begin on the same thread is refused
  // the same way.
  EXPECT_TRUE(base::Is(db->Begin().error(), kErrConnInUse));
  ASSERT_FALSE(tx->Commit());
  EXPECT_TRUE(db->Exec("SELECT 1").ok());

  Rows done = db->Query("SELECT x FROM t");
  while (done.Next()) {
  }
  EXPECT_TRUE(db->Exec("SELECT 1").ok()) << "a result set read to its end releases the connection";
}

// The statements prepared on the connection and still alive.
std::vector<std::string> LiveStatements(DB& db) {
  std::vector<std::string> out;
  for (sqlite3_stmt* st = sqlite3_next_stmt(db.raw(), nullptr); st != nullptr;
       st = sqlite3_next_stmt(db.raw(), st)) {
    out.emplace_back(sqlite3_sql(st));
  }
  return out;
}

// Statements run once, as a migration's are, must not keep the statement cache full for the
// rest of the connection's life: the statements used after them are still kept prepared.
TEST(DB, StatementCacheMakesRoomForNewStatements) {
  auto db = MustOpen(DBPath());
  // 200 distinct statement texts, each run once.
  for (int i = 0; i < 200; ++i) {
    auto r = db->Exec("SELECT " + std::to_string(i));
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  // However many distinct texts have run, no more than 64 statements stay prepared.
  EXPECT_LE(LiveStatements(*db).size(), 64u) << "the cache is bounded";
  const std::string hot = "SELECT ? + 1";
  std::int64_t n = 0;
  // Run after the flood, this statement must still find room in the cache.
  ASSERT_FALSE(db->QueryRow(hot, 41).Scan(n));
  EXPECT_EQ(n, 42);
  auto live = LiveStatements(*db);
  EXPECT_NE(std::find(live.begin(), live.end(), hot), live.end()) << "kept for its next use";
  // A statement in use is never the one that makes room.
  base::Error err = db->InTx([](Tx& tx) -> base::Error {
    // This result set stays open while 300 other statements run, so the cache has to make room
    // without evicting it.
    Rows open = tx.Query("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3");
    std::int64_t v = 0, sum = 0;
    while (open.Next()) {
      TALVOR_RETURN_IF_ERROR(open.Scan(v));
      sum += v;
      for (int i = 0; i < 100; ++i) {
        // Texts are distinct across rounds: v = 2 and i = 5 give "SELECT 2005".
        TALVOR_RETURN_IF_ERROR(tx.Exec("SELECT " + std::to_string(1000 * v + i)).error());
      }
    }
    TALVOR_RETURN_IF_ERROR(open.Err());
    // 1 + 2 + 3 = 6 only if the open statement kept stepping through all three rows.
    return sum == 6 ? base::Error() : base::NewError("the open statement lost its place");
  });
  EXPECT_FALSE(err) << err.message();
}

TEST(DB, CloseTwiceAndUseAfterClose) {
  auto db = MustOpen(DBPath());
  EXPECT_FALSE(db->Close());
  // The second Close also returns no error.
  EXPECT_FALSE(db->Close());
  EXPECT_TRUE(base::Is(db->Exec("SELECT 1").error(), kErrClosed));
  std::int64_t n;
  // QueryRow on a closed handle surfaces kErrClosed when its row is scanned.
  EXPECT_TRUE(base::Is(db->QueryRow("SELECT 1").Scan(n), kErrClosed));
  EXPECT_TRUE(base::Is(db->Begin().error(), kErrClosed));
}

// The concurrency tests are about locking, not durability: no fsync per commit.
OpenOptions NoSync() {
  OpenOptions opts;
  opts.setup = {"PRAGMA synchronous = OFF"};
  return opts;
}

TEST(DB, ThreadsShareOneConnection) {
  auto db = MustOpen(DBPath(), NoSync());
  MustExec(*db, "CREATE TABLE c (n INTEGER); INSERT INTO c VALUES (0)");
  // 6 threads times 50 rounds gives 300 increments.
  constexpr int kThreads = 6, kRounds = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // A read followed by a write of the same counter: the total only comes out right if no
        // other thread's statements run between them.
        base::Error err = db->InTx([](Tx& tx) -> base::Error {
          std::int64_t n = 0;
          TALVOR_RETURN_IF_ERROR(tx.QueryRow("SELECT n FROM c").Scan(n));
          return tx.Exec("UPDATE c SET n = ?", n + 1).error();
        });
        if (err) failures++;
        std::int64_t seen = 0;
        // A plain query between transactions must also wait its turn rather than fail.
        if (db->QueryRow("SELECT n FROM c").Scan(seen)) failures++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  std::int64_t n = 0;
  ASSERT_FALSE(db->QueryRow("SELECT n FROM c").Scan(n));
  EXPECT_EQ(n, kThreads * kRounds);
}

// Separate handles stand for the application, the command line and the MCP server writing the
// same file: immediate transactions and the busy timeout make them wait, not fail.
TEST(DB, SeparateConnectionsWaitForTheWriteLock) {
  const std::string path = DBPath();
  {
    auto db = MustOpen(path);
    MustExec(*db, "CREATE TABLE c (n INTEGER); INSERT INTO c VALUES (0)");
  }
  constexpr int kHandles = 3, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int h = 0; h < kHandles; ++h) {
    threads.emplace_back([&] {
      // Each thread opens its own handle, so these are separate connections that meet only at
      // SQLite's file lock.
      auto db = DB::Open(path, NoSync());
      if (!db.ok()) {
        failures++;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        base::Error err = (*db)->InTx([](Tx& tx) -> base::Error {
          std::int64_t n = 0;
          TALVOR_RETURN_IF_ERROR(tx.QueryRow("SELECT n FROM c").Scan(n));
          return tx.Exec("UPDATE c SET n = ?", n + 1).error();
        });
        if (err) {
          ADD_FAILURE() << err.message();
          failures++;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto db = MustOpen(path);
  std::int64_t n = 0;
  ASSERT_FALSE(db->QueryRow("SELECT n FROM c").Scan(n));
  // 3 handles times 40 rounds gives 120.
  EXPECT_EQ(n, kHandles * kRounds);
}

TEST(DB, LockHeldLongerThanTheTimeoutIsBusy) {
  const std::string path = DBPath();
  auto a = MustOpen(path);
  MustExec(*a, "CREATE TABLE t (x INTEGER)");
  OpenOptions quick;
  // b gives up after 50 ms instead of the default.
  quick.busy_timeout_ms = 50;
  auto b = MustOpen(path, quick);
  auto held = a->Begin();
  ASSERT_TRUE(held.ok());
  const auto start = std::chrono::steady_clock::now();
  // Begin defaults to an immediate transaction, so b asks for the write lock that a's open
  // transaction holds.
  auto blocked = b->Begin();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(PrimaryCode(blocked.error()), SQLITE_BUSY);
  // 40 rather than 50 ms leaves slack for timer granularity while still showing that b waited.
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  ASSERT_FALSE(held->Commit());
  // Once a commits, the lock is free and b's Begin succeeds.
  EXPECT_TRUE(b->Begin().ok());
}

}  // namespace
}  // namespace talvor::sqldb
