/*
 * Tests how SQLite failures are classified, both built ones and real ones from SQLite. Also checks
 * every catalogue entry field by field, and that WrapTypedOpenIssue writes the report or, when it
 * cannot, keeps the issue's text together with the write failure and the cause. Each table-driven
 * test runs its cases under SCOPED_TRACE, so a failure names its case.
 */
#include "history/open_issue.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "sqldb/db.h"
#include "sqldb/errors.h"
#include "sqldb/sqlite.h"
#include "store/issue.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::history {
namespace {

namespace fs = std::filesystem;

TEST(ClassifySQLiteOpenIssue, MapsCodesThenTexts) {
  struct Case {
    const char* name;
    base::Error cause;
    std::string_view code;  // empty: not recognised
  };
  // The cases cover each primary code, extended codes that reduce to a primary one, SQLITE_FULL
  // (recognised only when its text says busy), a wrapped failure, mixed-case texts with no code,
  // an unrelated text and a nil error.
  const Case cases[] = {
      {"busy", sqldb::SQLiteFailure(SQLITE_BUSY, "database is locked"), kCodeStoreLocked},
      {"busy snapshot", sqldb::SQLiteFailure(SQLITE_BUSY_SNAPSHOT, "x"), kCodeStoreLocked},
      {"locked", sqldb::SQLiteFailure(SQLITE_LOCKED, "x"), kCodeStoreLocked},
      {"protocol", sqldb::SQLiteFailure(SQLITE_PROTOCOL, "x"), kCodeStoreLocked},
      {"not a database", sqldb::SQLiteFailure(SQLITE_NOTADB, "file is not a database"),
       kCodeStoreUnreadable},
      {"corrupt", sqldb::SQLiteFailure(SQLITE_CORRUPT, "x"), kCodeStoreUnreadable},
      {"cantopen", sqldb::SQLiteFailure(SQLITE_CANTOPEN, "x"), kCodeStoreUnreadable},
      {"ioerr read", sqldb::SQLiteFailure(SQLITE_IOERR_READ, "x"), kCodeStoreUnreadable},
      {"perm", sqldb::SQLiteFailure(SQLITE_PERM, "x"), kCodeStoreUnreadable},
      {"readonly", sqldb::SQLiteFailure(SQLITE_READONLY, "x"), kCodeStoreUnreadable},
      {"full", sqldb::SQLiteFailure(SQLITE_FULL, "database or disk is full"), ""},
      {"full but the text says busy", sqldb::SQLiteFailure(SQLITE_FULL, "device busy"),
       kCodeStoreLocked},
      {"wrapped", base::Wrap(sqldb::SQLiteFailure(SQLITE_BUSY, "x"), "history: open"),
       kCodeStoreLocked},
      {"text: locked", base::NewError("Database Is Locked"), kCodeStoreLocked},
      {"text: table locked", base::NewError("database table is locked"), kCodeStoreLocked},
      {"text: malformed", base::NewError("database disk image is malformed"),
       kCodeStoreUnreadable},
      {"text: unable to open", base::NewError("unable to open database file"),
       kCodeStoreUnreadable},
      {"text: readonly", base::NewError("attempt to write a READONLY database"),
       kCodeStoreUnreadable},
      {"text: not a database", base::NewError("file is not a database"), kCodeStoreUnreadable},
      {"other", base::NewError("no such table: x"), ""},
      {"nil", base::Error(), ""},
  };
  // Each cause goes through both classifiers. ClassifyRuntimeOpenIssue must agree whenever the
  // cause is recognised. Otherwise it must fall back to store_unreadable and still carry the user
  // version 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto issue = ClassifySQLiteOpenIssue("/d/history.db", c.cause, 3, 5);
    store::Issue runtime = ClassifyRuntimeOpenIssue("/d/history.db", c.cause, 3, 5);
    if (c.code.empty()) {
      EXPECT_FALSE(issue.has_value());
      EXPECT_EQ(runtime.code, kCodeStoreUnreadable);
      EXPECT_EQ(runtime.user_schema_version, 3);
      continue;
    }
    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(issue->code, c.code);
    // The kind follows the code: store_locked is locked-or-busy, and store_unreadable is
    // corrupt-or-unreadable.
    EXPECT_EQ(issue->kind, c.code == kCodeStoreLocked ? kKindLockedOrBusy : kKindCorruptOrUnreadable);
    EXPECT_EQ(issue->store_name, "history");
    EXPECT_EQ(issue->db_path, "/d/history.db");
    EXPECT_EQ(issue->user_schema_version, 3);
    EXPECT_EQ(issue->expected_schema_version, 5);
    EXPECT_EQ(runtime.code, c.code);
  }
}

// The same mapping for failures that really came out of SQLite.
TEST(ClassifySQLiteOpenIssue, RealFailures) {
  const std::string dir = talvor::testing::TempHome();
  // This file lacks the SQLite header. Open still succeeds, as the next assertion expects, and the
  // failure only appears when the first query reads the file.
  talvor::testing::WriteAll(dir + "/garbage.db", std::string(8192, '\x42'));
  auto garbage = sqldb::DB::Open(dir + "/garbage.db");
  ASSERT_TRUE(garbage.ok());
  std::int64_t n;
  base::Error notadb = (*garbage)->QueryRow("SELECT count(*) FROM sqlite_master").Scan(n);
  auto unreadable = ClassifySQLiteOpenIssue(dir + "/garbage.db", notadb, 0, 0);
  // On failure, the SQLite message is printed to show what went unrecognised.
  ASSERT_TRUE(unreadable.has_value()) << notadb.message();
  EXPECT_EQ(unreadable->code, kCodeStoreUnreadable);

  auto a = sqldb::DB::Open(dir + "/busy.db");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE((*a)->Exec("CREATE TABLE t (x); BEGIN EXCLUSIVE").ok());
  sqldb::OpenOptions quick;
  // A 20 ms busy timeout makes b give up quickly.
  quick.busy_timeout_ms = 20;
  auto b = sqldb::DB::Open(dir + "/busy.db", quick);
  ASSERT_TRUE(b.ok());
  // b's read fails after its busy timeout, giving a real lock failure to classify.
  base::Error busy = (*b)->QueryRow("SELECT count(*) FROM t").Scan(n);
  auto locked = ClassifySQLiteOpenIssue(dir + "/busy.db", busy, 0, 0);
  ASSERT_TRUE(locked.has_value()) << busy.message();
  EXPECT_EQ(locked->code, kCodeStoreLocked);
  // Committing releases a's lock before the test ends.
  ASSERT_TRUE((*a)->Exec("COMMIT").ok());
}

// Pins down each catalogue entry's store name, kind, code, exact message, path and the two
// versions. Entries with no schema context must carry 0 for both.
TEST(Catalogue, KindsCodesAndMessages) {
  struct Case {
    store::Issue issue;
    std::string_view kind, code;
    const char* message;
    std::int64_t user, expected;
  };
  const std::string p = "/d/history.db";
  const std::vector<std::string> missing{"collections", "collection_rules"};
  const Case cases[] = {
      {HistoryKeyUnavailableIssue(p), kKindCorruptOrUnreadable, kCodeHistoryKeyUnavailable,
       "Talvor could not access the history encryption key in Keychain, so history is unavailable.", 0, 0},
      {EncryptionUnavailableIssue(p), kKindCorruptOrUnreadable, kCodeEncryptionUnavailable,
       "Talvor could not open history because SQLCipher is unavailable.", 0, 0},
      {DecryptionFailedIssue(p), kKindCorruptOrUnreadable, kCodeDecryptionFailed,
       "Talvor could not decrypt the history database with the available Keychain key.", 0, 0},
      {EncryptionMigrationFailedIssue(p), kKindMigrationFailed, kCodeEncryptionMigrationFailed,
       "Talvor could not encrypt the existing history database. The original history database "
       "was left unchanged.", 0, 0},
      {StoreLockedIssue(p, 1, 5), kKindLockedOrBusy, kCodeStoreLocked,
       "Talvor could not access the history database because it is locked or busy.", 1, 5},
      {StoreUnreadableIssue(p, 0, 5), kKindCorruptOrUnreadable, kCodeStoreUnreadable,
       "Talvor could not read the history database.", 0, 5},
      {NewMigrationIssue(p, 2, 5), kKindMigrationFailed, kCodeMigrationFailed,
       "Talvor could not migrate the history database from migration version 2. The existing "
       "database was left unchanged.", 2, 5},
      {MissingRequiredTableIssue(p, missing, 0, 5), kKindIncompatibleSchema,
       kCodeMissingRequiredTable,
       "Talvor found a history database missing required tables (collections, collection_rules) "
       "and left it unchanged.", 0, 5},
      {UnsupportedVersionIssue(p, 9, 5), kKindIncompatibleSchema, kCodeUnsupportedVersion,
       "Talvor found a history database with unsupported migration version 9 and left it "
       "unchanged.", 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.issue.store_name, "history");
    EXPECT_EQ(c.issue.kind, c.kind);
    EXPECT_EQ(c.issue.code, c.code);
    EXPECT_EQ(c.issue.message, c.message);
    EXPECT_EQ(c.issue.db_path, p);
    EXPECT_EQ(c.issue.user_schema_version, c.user);
    EXPECT_EQ(c.issue.expected_schema_version, c.expected);
  }
}

TEST(WrapTypedOpenIssue, WritesTheReportAndCarriesIssueAndCause) {
  const std::string dir = talvor::testing::TempHome() + "/data";
  const std::string path = dir + "/history.db";
  const base::Error cause = base::NewError("disk image is malformed");
  // A malformed-disk cause under an unreadable issue, for a database in a directory that the
  // report must land in.
  base::Error err = WrapTypedOpenIssue(StoreUnreadableIssue(path, 0, 5), cause);
  ASSERT_TRUE(err);
  // The cause stays reachable through the wrapper.
  EXPECT_TRUE(base::Is(err, cause));
  auto issue = store::IssueFromError(err);
  ASSERT_TRUE(issue.has_value());
  // The recovered issue has its report path filled in, so it is the written copy and not the issue
  // passed in.
  ASSERT_FALSE(issue->report_path.empty());
  EXPECT_TRUE(fs::exists(issue->report_path));
  EXPECT_EQ(fs::path(issue->report_path).parent_path(), fs::path(dir));
  // The report must be readable by its owner only.
  EXPECT_EQ(talvor::testing::ModeOf(issue->report_path), 0600u);
  EXPECT_EQ(err.message(), "history: " + store::FormatIssue(*issue));

  // With a nil cause, the OpenError still carries the issue, and the cause it holds is nil.
  base::Error no_cause = WrapTypedOpenIssue(UnexpectedSchemaIssue(path, 5), {});
  const store::OpenError* open_error = base::As<store::OpenError>(no_cause);
  ASSERT_NE(open_error, nullptr);
  EXPECT_FALSE(open_error->err);
}

TEST(WrapTypedOpenIssue, ReportWriteFailureKeepsTheIssueText) {
  // The database's directory is a file, so no report can be written beside it.
  const std::string blocker = talvor::testing::TempHome() + "/blocker";
  talvor::testing::WriteAll(blocker, "x");
  const std::string path = blocker + "/history.db";
  const store::Issue issue = StoreLockedIssue(path, 0, 5);
  const std::string one_line = store::FormatIssue(issue);

  const base::Error cause = base::NewError("database is locked");
  base::Error err = WrapTypedOpenIssue(issue, cause);
  ASSERT_TRUE(err);
  // The message starts with "history: ", the issue's one-line text and the opening of the
  // write-failure note.
  EXPECT_EQ(err.message().rfind("history: " + one_line + " (report write failed: ", 0), 0u)
      << err.message();
  // The cause's text follows the closing parenthesis of the write-failure note.
  EXPECT_NE(err.message().find("): database is locked"), std::string::npos) << err.message();
  EXPECT_TRUE(base::Is(err, cause));
  // A failed report leaves no issue in the error, so callers see a plain error.
  EXPECT_FALSE(store::IssueFromError(err).has_value());

  // Without a cause nothing follows the note, so the message ends at its closing parenthesis.
  base::Error alone = WrapTypedOpenIssue(issue, {});
  EXPECT_EQ(alone.message().rfind("history: " + one_line + " (report write failed: ", 0), 0u);
  EXPECT_EQ(alone.message().back(), ')');
}

}  // namespace
}  // namespace talvor::history
