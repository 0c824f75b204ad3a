// The application, the command line and the MCP server may all open a history that has no key
// yet at the same moment. They must end with one stored key: the one the file is encrypted with.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/sealed_store.h"
#include "history/log.h"
#include "history/open_db.h"
#include "history/open_issue.h"
#include "history/setup_lock.h"
#include "history/test_fixtures.h"
#include "store/issue.h"
#include "store/private_files.h"

namespace talvor::history {
namespace {

using testfix::DataDir;
using testfix::DBFile;

// Threads stand in for the processes: they share the key store as processes share theirs.
void RaceFirstOpens(int threads) {
  std::atomic<int> ready{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      ready++;
      while (ready.load() < threads) std::this_thread::yield();
      auto log = Open(DataDir());
      if (log.ok()) (void)testfix::InsertEntries((*log)->db(), 1);
    });
  }
  for (auto& t : workers) t.join();
}

class FirstOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { testfix::ForgetKey(); }
  void TearDown() override { testfix::ForgetKey(); }

  void Reset() {
    testfix::ForgetKey();
    std::filesystem::remove_all(DataDir());
    ASSERT_FALSE(store::EnsurePrivateDir(DataDir()));
  }
};

TEST_F(FirstOpenTest, ConcurrentOpensOfANewHistoryShareOneKey) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Reset();
    RaceFirstOpens(4);
    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
  }
}

TEST_F(FirstOpenTest, ConcurrentOpensOfAPlaintextHistoryShareOneKey) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    Reset();
    ASSERT_TRUE(testfix::MakePlaintextHistory(DBFile(), 5, 10));
    RaceFirstOpens(4);
    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
    EXPECT_GE(testfix::Count((*log)->db(), "transcriptions"), 10);
  }
}

// The same with real processes and a key store on disk that they share, as the application,
// the command line and the MCP server share theirs: each one opens and migrates as Open does.
TEST_F(FirstOpenTest, SeparateProcessesOpeningANewHistoryShareOneKey) {
  constexpr int kProcesses = 4;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Reset();
    const std::string key_dir = talvor::testing::TempHome() + "/keys-" + std::to_string(round);
    const HistoryKeyStore keys(
        std::make_shared<config::SealedFileCredentialStore>(key_dir, std::string(kHistoryKeyService)));
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::alarm(60);
        ::close(start[1]);
        char c;
        (void)!::read(start[0], &c, 1);  // end of file: all start together
        auto db = OpenDB(DBFile(), keys);
        base::Error err = db.ok() ? Migrate(DBFile(), **db) : db.error();
        if (!err && !testfix::InsertEntries(**db, 1)) err = base::NewError("insert failed");
        if (err) std::fprintf(stderr, "child %d: %s\n", i, testfix::Describe(err).c_str());
        ::_exit(err ? 1 : 0);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a process failed to open";
    }
    auto db = OpenDB(DBFile(), keys);
    ASSERT_TRUE(db.ok()) << testfix::Describe(db.error());
    EXPECT_EQ(testfix::Count(**db, "transcriptions"), kProcesses);
  }
}

TEST_F(FirstOpenTest, SetUpHeldElsewhereTooLongIsStoreLocked) {
  Reset();
  auto held = SetUpLock::Acquire(DBFile());
  ASSERT_TRUE(held.ok()) << held.error().message();
  const auto start = std::chrono::steady_clock::now();
  auto second = SetUpLock::Acquire(DBFile(), std::chrono::milliseconds(100));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  ASSERT_FALSE(second.ok());
  auto issue = store::IssueFromError(second.error());
  ASSERT_TRUE(issue);
  EXPECT_EQ(issue->code, kCodeStoreLocked);
}

}  // namespace
}  // namespace talvor::history
