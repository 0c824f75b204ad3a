/*
 * Tests Open end to end on a temporary data directory. A new database is checked for encryption,
 * mode 0600, a 0700 directory and a stored 64-character key. Reopening must keep the key, the rows
 * and foreign-key enforcement. Each failure case (wrong key, missing key, truncated file,
 * uncreatable directory) is checked for its issue code, and for whether it leaves the file and
 * stored key untouched and writes a report. The helpers PlaintextSQLiteFile, FormatOpenError and
 * WrapOpenFailure are tested separately at the end.
 */
#include "history/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "history/open_db.h"
#include "history/open_issue.h"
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

// Clearing the key before and after each test keeps a key created in one test from reaching the
// next.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { testfix::ForgetKey(); }
  void TearDown() override { testfix::ForgetKey(); }
};

// File names in the data directory with the report prefix; one is written per classified open
// failure.
std::vector<std::string> Reports() {
  std::vector<std::string> out;
  for (const std::string& name : talvor::testing::ListDir(DataDir())) {
    if (base::HasPrefix(name, "history.issue-")) out.push_back(name);
  }
  return out;
}

// Runs a shell command line; its exit status and combined output.
std::pair<int, std::string> Shell(const std::string& command) {
  std::string out;
  // "2>&1" merges standard error into the output, so sqlite3's error message can be checked.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  // If popen fails, the status is -1 and the output is empty.
  if (p == nullptr) return {-1, ""};
  std::array<char, 256> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  int status = ::pclose(p);
  // Gives -1 when the child did not exit normally, for example when it was killed by a signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(LogTest, NewDatabaseIsEncryptedPrivateAndMigrated) {
  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  ASSERT_TRUE(testfix::InsertEntries((*log)->db(), 3));
  EXPECT_EQ((*log)->path(), DBFile());
  // Close returns a falsy error on success, hence ASSERT_FALSE.
  ASSERT_FALSE((*log)->Close());

  EXPECT_EQ(testfix::StoredKey().size(), 64u) << "a key was made and stored";
  // The first 16 bytes are not the plain SQLite header, so the file is encrypted on disk.
  EXPECT_NE(Head16(DBFile()), kSQLiteHeader);
  EXPECT_EQ(talvor::testing::ModeOf(DBFile()), 0600);
  EXPECT_EQ(talvor::testing::ModeOf(DataDir()), 0700);
  EXPECT_TRUE(Reports().empty());

  // Debian's sqlite3 has no cipher: the file is not a database to it.
  auto [status, out] = Shell("sqlite3 '" + DBFile() + "' 'SELECT count(*) FROM transcriptions;'");
  EXPECT_NE(status, 0) << out;
  EXPECT_TRUE(base::Contains(out, "file is not a database")) << out;
  EXPECT_FALSE(base::Contains(out, "entry")) << out;
}

TEST_F(LogTest, ReopenKeepsRowsAndForeignKeys) {
  {
    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
    ASSERT_TRUE(testfix::InsertEntries((*log)->db(), 4));
  }
  const std::string key = testfix::StoredKey();
  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  EXPECT_EQ(testfix::StoredKey(), key) << "the key is not replaced";
  EXPECT_EQ(testfix::Count((*log)->db(), "transcriptions"), 4);
  std::int64_t fk = 0;
  ASSERT_FALSE((*log)->db().QueryRow("PRAGMA foreign_keys").Scan(fk));
  EXPECT_EQ(fk, 1);
  // A snapshot still referred to cannot go.
  EXPECT_FALSE((*log)->db().Exec("DELETE FROM mode_snapshots").ok());
  ASSERT_FALSE((*log)->Close());
  EXPECT_FALSE((*log)->Close()) << "a second Close is no error";
  // After Close, every statement fails with sqldb::kErrClosed.
  EXPECT_TRUE(base::Is((*log)->db().Exec("SELECT 1").error(), sqldb::kErrClosed));
}

// Standard error's output while fn runs.
template <class F>
std::string CaptureStderr(F&& fn) {
  const std::string path = talvor::testing::TempHome() + "/stderr";
  // Flushing before fd 2 is swapped keeps earlier buffered output out of the capture file.
  std::fflush(stderr);
  // Descriptor 2 is saved with dup and then pointed at the file. It is restored after fn runs.
  int saved = ::dup(2);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  fn();
  // Flushing again lets output fn buffered reach the file before the descriptor is restored.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return talvor::testing::ReadAll(path);
}

TEST_F(LogTest, WrongKeyIsDecryptionFailed) {
  ASSERT_TRUE(Open(DataDir()).ok());
  // The first Open created the key. Replacing it with 64 'e' characters gives a well-formed but
  // wrong key.
  testfix::StoreKey(std::string(64, 'e'));
  base::Result<std::unique_ptr<Log>> log = base::NewError("not run");
  const std::string printed = CaptureStderr([&] { log = Open(DataDir()); });
  // The only output checked is what reaches file descriptor 2 while Open runs.
  EXPECT_EQ(printed, "") << "the cipher library's own log stays quiet";
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(CodeOf(log.error()), kCodeDecryptionFailed);
  EXPECT_NE(Head16(DBFile()), kSQLiteHeader);
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(testfix::StoredKey(), std::string(64, 'e')) << "the stored key is left alone";
}

TEST_F(LogTest, MissingKeyForEncryptedFileCreatesNoKey) {
  ASSERT_TRUE(Open(DataDir()).ok());
  const std::string before = talvor::testing::ReadAll(DBFile());
  // The file is now encrypted but has no key. Open must fail rather than create a key, and the
  // bytes are compared to show nothing was rewritten.
  testfix::ForgetKey();

  auto log = Open(DataDir());
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(CodeOf(log.error()), kCodeHistoryKeyUnavailable);
  EXPECT_TRUE(base::Is(log.error(), kErrHistoryKeyNotFound));
  EXPECT_EQ(testfix::StoredKey(), "") << "no key was made";
  EXPECT_EQ(talvor::testing::ReadAll(DBFile()), before) << "the file is untouched";
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(LogTest, ZeroLengthFileBecomesANewEncryptedDatabase) {
  ASSERT_FALSE(store::EnsurePrivateDir(DataDir()));
  // An empty file is treated like no file: a key is made and a new encrypted database is created.
  talvor::testing::WriteAll(DBFile(), "");
  auto log = Open(DataDir());
  ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  EXPECT_EQ(testfix::StoredKey().size(), 64u);
  ASSERT_TRUE(testfix::InsertEntries((*log)->db(), 1));
  ASSERT_FALSE((*log)->Close());
  EXPECT_NE(Head16(DBFile()), kSQLiteHeader);
  EXPECT_EQ(talvor::testing::ModeOf(DBFile()), 0600);
}

TEST_F(LogTest, ShortFileWithoutKeyIsNotTreatedAsPlaintext) {
  ASSERT_FALSE(store::EnsurePrivateDir(DataDir()));
  // These bytes are shorter than the 16-byte header, so the file is not treated as plaintext. Open
  // needs a key, fails, and leaves the content as it was.
  talvor::testing::WriteAll(DBFile(), "SQLite format");
  EXPECT_FALSE(PlaintextSQLiteFile(DBFile()));
  auto log = Open(DataDir());
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(CodeOf(log.error()), kCodeHistoryKeyUnavailable);
  EXPECT_EQ(talvor::testing::ReadAll(DBFile()), "SQLite format");
}

TEST_F(LogTest, DataDirectoryThatCannotBeMadeIsAnUntypedError) {
  talvor::testing::WriteAll(talvor::testing::TempHome() + "/file", "x");
  // A directory cannot be created under a regular file. The error carries no issue, so
  // FormatOpenError falls back to the plain message.
  auto log = Open(talvor::testing::TempHome() + "/file/data");
  ASSERT_FALSE(log.ok());
  EXPECT_FALSE(store::IssueFromError(log.error()));
  EXPECT_EQ(FormatOpenError(log.error()), log.error().message());
}

TEST(PlaintextSQLiteFile, Header) {
  const std::string dir = talvor::testing::TempHome();
  struct Case {
    const char* name;
    std::string data;
    bool want;
  } cases[] = {
      {"header", kSQLiteHeader + std::string(100, 'x'), true},
      {"header only", kSQLiteHeader, true},
      {"15 bytes", kSQLiteHeader.substr(0, 15), false},
      {"no zero byte", "SQLite format 3x" + std::string(100, 'x'), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    talvor::testing::WriteAll(dir + "/" + c.name, c.data);
    EXPECT_EQ(PlaintextSQLiteFile(dir + "/" + c.name), c.want) << c.name;
  }
  EXPECT_FALSE(PlaintextSQLiteFile(dir + "/missing"));
}

TEST(FormatOpenError, Forms) {
  // An empty error formats as "". A plain error formats as its message. A typed issue formats as a
  // sentence with its code and database path, even under an outer wrap.
  EXPECT_EQ(FormatOpenError({}), "");
  EXPECT_EQ(FormatOpenError(base::NewError("disk on fire")), "disk on fire");
  store::Issue issue = StoreLockedIssue("/x/history.db", 0, 0);
  base::Error typed = base::Wrap(store::NewOpenError(issue, base::NewError("busy")), "history");
  EXPECT_EQ(FormatOpenError(typed),
            "Talvor could not access the history database because it is locked or busy. "
            "code=store_locked db=/x/history.db");
}

TEST(WrapOpenFailure, Forms) {
  const std::string path = DBFile();
  // No error in means no error out. A plain cause gets the "history: open: " prefix and no issue.
  // A cause that already carries an issue only gets "history: ". A message that classifies as
  // unreadable gets an issue whose report file has been written.
  EXPECT_FALSE(WrapOpenFailure(path, {}));

  base::Error plain = WrapOpenFailure(path, base::NewError("odd"));
  EXPECT_EQ(plain.message(), "history: open: odd");
  EXPECT_FALSE(store::IssueFromError(plain));

  base::Error typed_cause =
      base::Wrap(store::NewOpenError(StoreLockedIssue(path, 0, 0), {}), "inner");
  base::Error again = WrapOpenFailure(path, typed_cause);
  EXPECT_EQ(again.message(), "history: " + typed_cause.message());

  base::Error classified = WrapOpenFailure(path, base::NewError("unable to open database file"));
  auto issue = store::IssueFromError(classified);
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->code, kCodeStoreUnreadable);
  EXPECT_FALSE(issue->report_path.empty());
  EXPECT_FALSE(talvor::testing::ReadAll(issue->report_path).empty());
}

}  // namespace
}  // namespace talvor::history
