// The application, the command line and the MCP server may all open a history that has no key
// yet at the same moment. They must end with one stored key: the one the file is encrypted with.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "history/log.h"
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
