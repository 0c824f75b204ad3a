// Separate processes meet under SQLite's own locks: a lock held elsewhere for longer than the
// busy timeout is reported as "store_locked", and the file is left as it is.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "history/log.h"
#include "history/open_db.h"
#include "history/open_issue.h"
#include "history/test_fixtures.h"
#include "store/issue.h"

namespace talvor::history {
namespace {

using testfix::DataDir;
using testfix::DBFile;

TEST(OpenLocked, ExclusiveLockInAnotherProcessIsStoreLockedAfterTheBusyTimeout) {
  testfix::ForgetKey();
  {
    auto log = Open(DataDir());
    ASSERT_TRUE(log.ok()) << testfix::Describe(log.error());
    ASSERT_TRUE(testfix::InsertEntries((*log)->db(), 2));
  }
  const std::string key = testfix::StoredKey();

  testfix::LockHolder holder;
  ASSERT_TRUE(holder.Start([&]() -> std::unique_ptr<sqldb::DB> {
    auto db = OpenEncryptedDB(DBFile(), key);
    if (!db.ok() || !(*db)->Exec("BEGIN EXCLUSIVE").ok()) return nullptr;
    return std::move(db).value();
  }));

  // The wait is the configured one, not SQLite's default: shortened here, and still waited out.
  constexpr std::chrono::milliseconds kTimeout(300);
  testfix::ShortBusyTimeout shorter(kTimeout);
  const auto start = std::chrono::steady_clock::now();
  auto log = Open(DataDir());
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(log.ok());
  auto issue = store::IssueFromError(log.error());
  ASSERT_TRUE(issue) << testfix::Describe(log.error());
  EXPECT_EQ(issue->code, kCodeStoreLocked);
  EXPECT_EQ(issue->kind, kKindLockedOrBusy);
  EXPECT_GE(waited, kTimeout) << "the busy timeout is waited out";
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(testfix::StoredKey(), key);

  holder.Release();
  auto again = Open(DataDir());
  ASSERT_TRUE(again.ok()) << testfix::Describe(again.error());
  EXPECT_EQ(testfix::Count((*again)->db(), "transcriptions"), 2);
  testfix::ForgetKey();
}

}  // namespace
}  // namespace talvor::history
