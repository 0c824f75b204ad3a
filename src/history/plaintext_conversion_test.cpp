/*
 * Tests the one-time conversion of a plaintext history into an encrypted one in two ways: through
 * Open on the data directory, which converts a plaintext file it finds, and through
 * MigratePlaintextToEncrypted directly, with a hook that fails a chosen step. Each test plants its
 * files in DataDir and then checks several things: the rows by their raw_text in id order, the
 * file's first 16 bytes against the SQLite header, its 0600 mode, and that no candidate, backup or
 * side file is left. Roll-back checks compare a SHA-256 of the whole file, so "unchanged" means
 * byte for byte.
 */
#include "history/plaintext_conversion.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/strings.h"
#include "history/log.h"
#include "history/open_db.h"
#include "history/open_issue.h"
#include "history/setup_lock.h"
#include "history/test_fixtures.h"
#include "store/issue.h"
#include "store/private_files.h"
#include "testing/files.h"

namespace talvor::history {
namespace {

using testfix::CodeOf;

using testfix::DataDir;
using testfix::DBFile;
using testfix::Head16;
using testfix::kSQLiteHeader;

class ConversionTest : public ::testing::Test {
 protected:
  // Any key left by an earlier test is forgotten first, so every test starts with no stored key.
  // EnsurePrivateDir returns an error that tests false on success, hence ASSERT_FALSE.
  void SetUp() override {
    testfix::ForgetKey();
    ASSERT_FALSE(store::EnsurePrivateDir(DataDir()));
  }
  void TearDown() override { testfix::ForgetKey(); }
};

// Names beside the database other than the database itself and issue reports.
std::vector<std::string> LeftoverFiles() {
  std::vector<std::string> out;
  for (const std::string& name : talvor::testing::ListDir(DataDir())) {
    // The database itself and issue reports may stay by design. Every other name, such as a
    // candidate, a backup or a -wal/-journal side file, counts as a leftover.
    if (name == "history.db" || base::HasPrefix(name, "history.issue-")) continue;
    out.push_back(name);
  }
  return out;
}

std::string FileHash(const std::string& path) {
  // Hashing the full contents lets a roll-back be checked as a byte-for-byte return of the
  // plaintext file, not just a file that opens.
  return base::Sha256Hex(talvor::testing::ReadAll(path));
}

std::vector<std::string> Texts(sqldb::Queryer& q) {
  std::vector<std::string> out;
  sqldb::Rows rows = q.Query("SELECT raw_text FROM transcriptions ORDER BY id");
  while (rows.Next()) out.emplace_back(rows.row().Text(0));
  return out;
}

// "entry 0" to "entry n-1" are the texts the fixtures write, so Texts(db) == Want(n) proves every
// row survived in id order.
std::vector<std::string> Want(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("entry " + std::to_string(i));
  return out;
}

TEST_F(ConversionTest, PlaintextHistoryIsEncryptedWithEveryRow) {
  // Version 2 is an older schema: it must convert and then receive the pending migrations, so in
  // both rounds the highest applied migration ends at 5.
  for (std::size_t version : {2u, 5u}) {
    SCOPED_TRACE("plaintext at version " + std::to_string(version));
    // The previous round leaves an encrypted file here, so it is removed before a fresh plaintext
    // history is made.
    std::filesystem::remove(DBFile());
    ASSERT_TRUE(testfix::MakePlaintextHistory(DBFile(), version, 40));
    ASSERT_TRUE(PlaintextSQLiteFile(DBFile()));

    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
    sqldb::DB& db = (*log)->db();
    EXPECT_EQ(Texts(db), Want(40));
    // The full-text index came along and still finds the rows.
    std::int64_t hits = 0;
    // Every fixture row is expected to match 'processed', so 40 hits shows the index covers all 40
    // converted rows and not just a part of them.
    ASSERT_FALSE(db.QueryRow("SELECT count(*) FROM transcriptions_fts WHERE transcriptions_fts "
                             "MATCH 'processed'")
                     .Scan(hits));
    EXPECT_EQ(hits, 40);
    EXPECT_FALSE(CheckIntegrity(db));
    auto applied = AppliedMigrations(db);
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(*applied->rbegin(), 5) << "the pending migrations were applied";
    ASSERT_FALSE((*log)->Close());

    // A header that differs from the plaintext SQLite header shows the file on disk is encrypted.
    EXPECT_NE(Head16(DBFile()), kSQLiteHeader);
    EXPECT_EQ(talvor::testing::ModeOf(DBFile()), 0600);
    EXPECT_TRUE(LeftoverFiles().empty()) << base::Join(LeftoverFiles(), ", ");
    // Forgets the key so the second round starts without one, as SetUp arranged for the first.
    testfix::ForgetKey();
  }
}

// Entries are referred to by id (reprocessed and replayed entries, MCP clients): the ids of
// deleted entries are not handed out again after the conversion either.
TEST_F(ConversionTest, IdsOfDeletedEntriesStayUsed) {
  ASSERT_TRUE(testfix::MakePlaintextHistory(DBFile(), 5, 10));
  {
    auto db = testfix::OpenRaw(DBFile());
    ASSERT_TRUE(db);
    // Deleting ids 9 and 10 of 10 leaves a highest id of 8. A max+1 numbering would then hand out
    // 9, but the test expects 11, so the used-id sequence must survive the conversion.
    ASSERT_TRUE(db->Exec("DELETE FROM transcriptions WHERE id > 8").ok());
  }
  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  auto r = (*log)->db().Exec(
      "INSERT INTO transcriptions (timestamp, raw_text, mode_snapshot_id, replacement_snapshot_id) "
      "VALUES ('t', 'after', 1, 1)");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->last_insert_id, 11);
}

TEST_F(ConversionTest, FailureAtAnyStepLeavesTheOriginalInPlace) {
  const ConversionStep steps[] = {ConversionStep::kExport, ConversionStep::kCheckCandidate,
                                  ConversionStep::kInstall, ConversionStep::kProtect,
                                  ConversionStep::kCheckInstalled};
  ASSERT_TRUE(testfix::MakePlaintextHistory(DBFile(), 5, 25));
  const std::string original = FileHash(DBFile());
  auto key = GenerateHistoryKey();
  ASSERT_TRUE(key.ok());

  // The loop fails each step in turn on the same plaintext file. Each round must leave that file
  // untouched, so the next round starts from the same state.
  for (ConversionStep step : steps) {
    SCOPED_TRACE(static_cast<int>(step));
    bool reached = false;
    base::Error err = MigratePlaintextToEncrypted(DBFile(), *key, [&](ConversionStep at) {
      // Returning an empty Error means the step passes, so only the chosen step fails.
      if (at != step) return base::Error();
      reached = true;
      return base::NewError("forced failure");
    });
    // reached proves the forced failure happened at the chosen step, not before it.
    ASSERT_TRUE(reached);
    EXPECT_EQ(CodeOf(err), kCodeEncryptionMigrationFailed);
    // Every step's failure has the same code and issue kind, whether the plaintext was still in
    // place or had already been moved aside.
    EXPECT_EQ(store::IssueFromError(err)->kind, kKindMigrationFailed);
    EXPECT_EQ(FileHash(DBFile()), original) << "the plaintext file is back as it was";
    EXPECT_TRUE(LeftoverFiles().empty()) << base::Join(LeftoverFiles(), ", ");
  }

  // The next open tries again and succeeds.
  testfix::StoreKey(*key);
  // With the plaintext file back and the key stored, a plain Open converts it fully, so the failed
  // attempts left no state that blocks a retry.
  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  EXPECT_EQ(Texts((*log)->db()), Want(25));
}

TEST_F(ConversionTest, RefusedSchemaIsTheInspectionsIssueAndChangesNothing) {
  {
    // OpenRaw on a path with no database creates one whose only table is notes, a schema the
    // inspection refuses.
    auto db = testfix::OpenRaw(DBFile());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')").ok());
  }
  const std::string original = FileHash(DBFile());
  auto log = Open(DataDir());
  ASSERT_FALSE(log.ok());
  // The refusal gives the inspection's incompatible-schema code, not the migration-failed code,
  // and no candidate or backup is ever created.
  EXPECT_EQ(CodeOf(log.error()), kCodeIncompatibleSchema);
  EXPECT_EQ(FileHash(DBFile()), original);
  EXPECT_TRUE(LeftoverFiles().empty());
}

TEST_F(ConversionTest, StoppedAfterMovingThePlaintextAsideIsRestoredFirst) {
  // The plaintext file was moved to its backup name and the copy never installed.
  const std::string backup = DBFile() + ".plaintext-backup-20260301T091502.050000000";
  // No file is at DBFile: the plaintext history exists only under a backup name, beside a
  // half-written candidate. This is the state of a conversion stopped after moving the original
  // aside.
  ASSERT_TRUE(testfix::MakePlaintextHistory(backup, 5, 12));
  talvor::testing::WriteAll(DBFile() + ".encrypted-tmp", "half written");

  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  // Open first moves the backup back and then converts it, so all 12 rows are present and the file
  // is encrypted. The stale candidate is not left behind either.
  EXPECT_EQ(Texts((*log)->db()), Want(12));
  ASSERT_FALSE((*log)->Close());
  EXPECT_NE(Head16(DBFile()), kSQLiteHeader);
  EXPECT_TRUE(LeftoverFiles().empty()) << base::Join(LeftoverFiles(), ", ");
}

TEST_F(ConversionTest, EmptyFileBesideABackupIsReplacedByTheBackup) {
  const std::string backup = DBFile() + ".plaintext-backup-20260301T091502.050000000";
  ASSERT_TRUE(testfix::MakePlaintextHistory(backup, 5, 7));
  // An empty file counts as no database, so the backup is moved over it instead of a new empty
  // history being built there.
  talvor::testing::WriteAll(DBFile(), "");

  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  EXPECT_EQ(Texts((*log)->db()), Want(7)) << "the backup's rows, not a new empty history";
  ASSERT_FALSE((*log)->Close());
  EXPECT_TRUE(LeftoverFiles().empty()) << base::Join(LeftoverFiles(), ", ");
}

TEST_F(ConversionTest, LeftoverBackupGoesOnlyAfterAVerifiedEncryptedOpen) {
  {
    // The first Open creates an encrypted history with 3 entries. The backup and its -journal side
    // file are planted after that, beside a working encrypted file.
    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
    ASSERT_TRUE(testfix::InsertEntries((*log)->db(), 3));
  }
  const std::string key = testfix::StoredKey();
  const std::string backup = DBFile() + ".plaintext-backup-20260301T091502.050000000";
  ASSERT_TRUE(testfix::MakePlaintextHistory(backup, 5, 3));
  talvor::testing::WriteAll(backup + "-journal", "");

  // With a key that does not open the installed file, the backup stays.
  testfix::StoreKey(std::string(64, '7'));
  // The wrong key makes the open fail, so the installed file is not verified and the backup must
  // stay as the only readable copy.
  ASSERT_FALSE(Open(DataDir()).ok());
  EXPECT_TRUE(PlaintextSQLiteFile(backup));

  testfix::StoreKey(key);
  // Only after an encrypted open with the right key are the backup and its side file removed.
  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  EXPECT_TRUE(LeftoverFiles().empty()) << base::Join(LeftoverFiles(), ", ");
}

// A file under a backup's name that is not a plaintext history was not left by a conversion
// whose copy is installed: it is never removed, not even once a history works beside it.
TEST_F(ConversionTest, BackupNameThatIsNoPlaintextHistoryIsKept) {
  // The file holds 4096 copies of one byte, so it is not a SQLite file. No database exists yet, so
  // the first Open creates a new history.
  const std::string odd = DBFile() + ".plaintext-backup-20260301T091502.050000000";
  const std::string bytes(4096, '\x5a');
  talvor::testing::WriteAll(odd, bytes);
  // Two rounds: the second open runs beside a history that already holds data, and the odd file
  // must still be untouched.
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
    ASSERT_TRUE(testfix::InsertEntries((*log)->db(), 1));
    ASSERT_FALSE((*log)->Close());
    EXPECT_TRUE(talvor::testing::ReadAll(odd) == bytes) << "the file was removed or changed";
  }
}

// Another process opening the history while a conversion has installed its copy but may still
// roll back must neither use that copy nor drop the backup the roll-back needs.
TEST_F(ConversionTest, OpenDuringAConversionWaitsForIt) {
  ASSERT_TRUE(testfix::MakePlaintextHistory(DBFile(), 5, 9));
  auto key = GenerateHistoryKey();
  ASSERT_TRUE(key.ok());
  // OpenDB takes no key argument, so the key is stored before the other thread's open needs it.
  testfix::StoreKey(*key);

  std::atomic<bool> opened{false};
  std::thread other;
  bool backup_kept = false;
  {
    // What OpenDB holds while it converts.
    auto lock = SetUpLock::Acquire(DBFile());
    ASSERT_TRUE(lock.ok());
    base::Error err = MigratePlaintextToEncrypted(DBFile(), *key, [&](ConversionStep at) {
      if (at != ConversionStep::kCheckInstalled) return base::Error();
      // The second open is started only once the copy is installed, the point where a concurrent
      // open could wrongly use it or drop the backup.
      other = std::thread([&] {
        auto db = OpenDB(DBFile());
        opened = db.ok();
      });
      // The sleep gives the other thread time to reach the lock. After it, the backup must still
      // exist and the open must not have returned.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      backup_kept = !ConversionBackups(DBFile()).empty();
      EXPECT_FALSE(opened.load()) << "the open waits for the conversion";
      // Failing the last check forces a roll-back while the other open waits, so it must find the
      // restored plaintext.
      return base::NewError("forced failure");
    });
    EXPECT_EQ(CodeOf(err), kCodeEncryptionMigrationFailed);
  }
  // The join comes after the lock's scope ends. The other thread's open waits on that lock, so
  // joining inside the scope would not return.
  other.join();
  EXPECT_TRUE(backup_kept);
  // The waiting open converted the restored plaintext file itself, so the later Open sees all 9
  // rows and no leftovers.
  EXPECT_TRUE(opened.load()) << "the waiting open converted the file itself";

  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  EXPECT_EQ(Texts((*log)->db()), Want(9));
  ASSERT_FALSE((*log)->Close());
  EXPECT_TRUE(LeftoverFiles().empty()) << base::Join(LeftoverFiles(), ", ");
}

TEST_F(ConversionTest, UnfinishedCheckpointIsStoreLockedAndKeepsCommittedRows) {
  {
    auto db = testfix::OpenRaw(DBFile());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Exec("PRAGMA journal_mode = WAL").ok());
    // The database is in WAL mode at schema version 5 with 5 committed rows.
    ASSERT_TRUE(testfix::OlderSet(5).Up({}, *db).ok());
    ASSERT_TRUE(testfix::InsertEntries(*db, 5));
  }
  // A reader elsewhere keeps an old snapshot, and a row is committed after it: the log cannot
  // be checkpointed in full while the reader stays.
  testfix::LockHolder reader;
  ASSERT_TRUE(reader.Start([]() -> std::unique_ptr<sqldb::DB> {
    auto db = testfix::OpenRaw(DBFile());
    // BEGIN followed by a read gives this connection a snapshot of the 5 rows. The count check
    // proves the snapshot was taken before the next insert.
    if (!db || !db->Exec("BEGIN").ok()) return nullptr;
    if (testfix::Count(*db, "transcriptions") != 5) return nullptr;
    return db;
  }));
  {
    auto db = testfix::OpenRaw(DBFile());
    ASSERT_TRUE(db);
    // This sixth row is committed only into the write-ahead log, past the reader's snapshot, so a
    // full checkpoint must wait for the reader.
    ASSERT_TRUE(db->Exec("INSERT INTO transcriptions (timestamp, raw_text, mode_snapshot_id, "
                         "replacement_snapshot_id) VALUES ('t', 'entry 5', 1, 1)")
                    .ok());
  }
  auto key = GenerateHistoryKey();
  ASSERT_TRUE(key.ok());
  testfix::ShortBusyTimeout shorter(std::chrono::milliseconds(200));  // waited out below
  base::Error err = MigratePlaintextToEncrypted(DBFile(), *key);
  // The checkpoint cannot finish within the busy timeout, so the conversion stops with
  // store_locked and leaves the file plaintext.
  EXPECT_EQ(CodeOf(err), kCodeStoreLocked) << err.message();
  EXPECT_TRUE(PlaintextSQLiteFile(DBFile()));
  reader.Release();

  auto db = testfix::OpenRaw(DBFile());
  ASSERT_TRUE(db);
  // Once the reader is released, a plain open sees all 6 rows, including the one still in the log.
  EXPECT_EQ(Texts(*db), Want(6)) << "the row in the write-ahead log is kept";
  ASSERT_FALSE(db->Close());
  // Side files such as -wal may remain here, so only candidate and backup names are checked.
  for (const std::string& name : LeftoverFiles()) {
    EXPECT_FALSE(base::Contains(name, ".plaintext-backup-") ||
                 base::Contains(name, ".encrypted-tmp"))
        << name;
  }
}

}  // namespace
}  // namespace talvor::history
