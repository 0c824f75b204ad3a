/*
 * Tests RotatingWriter against a fake clock fixed at 14:05:09.123456789 UTC, writing into a
 * directory two levels below the test home that does not exist yet. Each case checks file names
 * and contents on disk: backup naming, creation and rotation at the size limit, appending after a
 * reopen, count and age pruning, and the saturating MiB and day conversions.
 */
#include "app/rotating_writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/clock.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using talvor::testing::ListDir;
using talvor::testing::ReadAll;

class RotatingWriterTest : public ::testing::Test {
 protected:
  // The two missing levels make the first write create the whole directory path.
  void SetUp() override { dir_ = talvor::testing::TempHome() + "/logs/deeper"; }
  RotatingWriterOptions Options(std::int64_t max_size, std::int64_t backups = 0,
                                base::Duration age = {}) {
    // Every writer shares clock_, so backup names and backup ages follow the fixture's fake time.
    return {dir_ + "/talvor.log", max_size, backups, age, &clock_};
  }
  std::string dir_;
  base::FakeClock clock_{base::Date(2025, 3, 1, 14, 5, 9, 123456789, base::Location::kUTC)};
};

TEST_F(RotatingWriterTest, BackupNameIsUTCWithMilliseconds) {
  // The same instant presented in another zone names the same file.
  const base::Time t = base::Date(2025, 3, 1, 14, 5, 9, 123999999, base::Location::kUTC);
  // 123999999 ns still gives ".123": milliseconds are cut off, not rounded.
  EXPECT_EQ(RotatingWriter::BackupName("/l/talvor.log", t),
            "/l/talvor-2025-03-01T14-05-09.123.log");
  EXPECT_EQ(RotatingWriter::BackupName("/l/talvor.log", t.Local()),
            "/l/talvor-2025-03-01T14-05-09.123.log");
}

TEST_F(RotatingWriterTest, CreatesOnFirstWriteAndRotatesWhenAWriteWouldPassTheLimit) {
  RotatingWriter w(Options(10));
  EXPECT_FALSE(fs::exists(dir_));
  ASSERT_FALSE(w.Write("12345"));
  // The directory is created with mode 0755 and the log itself with 0600.
  EXPECT_EQ(talvor::testing::ModeOf(dir_), 0755);
  EXPECT_EQ(talvor::testing::ModeOf(dir_ + "/talvor.log"), 0600);
  ASSERT_FALSE(w.Write("67890"));  // exactly at the limit: no rotation
  EXPECT_EQ(ListDir(dir_), std::vector<std::string>{"talvor.log"});
  // 10 bytes plus 1 would make 11, which is over 10, so the full file becomes a backup named for
  // the clock before "x" goes into a new file.
  ASSERT_FALSE(w.Write("x"));
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"talvor-2025-03-01T14-05-09.123.log",
                                                     "talvor.log"}));
  EXPECT_EQ(ReadAll(dir_ + "/talvor-2025-03-01T14-05-09.123.log"), "1234567890");
  EXPECT_EQ(ReadAll(dir_ + "/talvor.log"), "x");

  // Even right after a rotation, 16 bytes can never fit under a 10-byte limit, so the write fails
  // instead of rotating.
  base::Error err = w.Write("this is too long");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "write length 16 exceeds maximum file size 10");
}

TEST_F(RotatingWriterTest, AppendsToAnExistingFileAfterReopening) {
  {
    RotatingWriter w(Options(100));
    ASSERT_FALSE(w.Write("one\n"));
  }
  // A new writer on the same path appends to what the first one wrote rather than truncating it.
  RotatingWriter w(Options(100));
  ASSERT_FALSE(w.Write("two\n"));
  ASSERT_FALSE(w.Close());
  ASSERT_FALSE(w.Write("three\n"));  // reopens
  EXPECT_EQ(ReadAll(dir_ + "/talvor.log"), "one\ntwo\nthree\n");
}

TEST_F(RotatingWriterTest, LimitsOnOpenAndAfterEachRotation) {
  fs::create_directories(dir_);
  // Backups named for 1, 2, ... 6 days before the clock, and a foreign file.
  for (int day = 1; day <= 6; ++day) {
    // The six backups fall on Feb 28, 27, 26, 25, 24 and 23, each at the clock's time of day.
    const base::Time t = clock_.Now().Add(base::Duration{-day * 24 * base::kHour.ns});
    talvor::testing::WriteAll(RotatingWriter::BackupName(dir_ + "/talvor.log", t), "b");
  }
  talvor::testing::WriteAll(dir_ + "/talvor-notes.log", "keep");
  RotatingWriter w(Options(4, 3, base::Duration{60 * base::kHour.ns}));
  // The count limit keeps the newest three (Feb 28, 27, 26). Then 60 h removes Feb 26, which is 72
  // h old. talvor-notes.log does not parse as a backup name, so it is never pruned.
  ASSERT_FALSE(w.Write("abcd"));  // opening applies the limits: count 3, then age 2.5 days
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"talvor-2025-02-27T14-05-09.123.log",
                                                     "talvor-2025-02-28T14-05-09.123.log",
                                                     "talvor-notes.log", "talvor.log"}));
  // Now on Mar 2, 4 bytes plus 1 exceeds 4, so the write rotates. Feb 27 is now 96 h old and is
  // removed, while Feb 28 (48 h) stays.
  clock_.Advance(24 * base::kHour);
  ASSERT_FALSE(w.Write("e"));  // rotation: the new backup, the oldest ages out
  EXPECT_EQ(ListDir(dir_), (std::vector<std::string>{"talvor-2025-02-28T14-05-09.123.log",
                                                     "talvor-2025-03-02T14-05-09.123.log",
                                                     "talvor-notes.log", "talvor.log"}));
}

TEST(RotatingWriterLimitsTest, SaturatingConversions) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(MegabytesToBytes(10), 10 * 1024 * 1024);
  EXPECT_EQ(MegabytesToBytes(kMax), kMax);
  // One MiB more than fits in int64 overflows when multiplied, and the result saturates to the
  // maximum.
  EXPECT_EQ(MegabytesToBytes(kMax / (1024 * 1024) + 1), kMax);
  EXPECT_EQ(DaysToDuration(14).ns, 14 * 24 * base::kHour.ns);
  EXPECT_EQ(DaysToDuration(kMax), base::kMaxDuration);
  EXPECT_EQ(DaysToDuration(106752), base::kMaxDuration);  // just past what fits
  EXPECT_EQ(DaysToDuration(106751).ns, 106751 * 24 * base::kHour.ns);
}

}  // namespace
}  // namespace talvor::app
