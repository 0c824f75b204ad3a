/*
 * Tests the logging set-up end to end: log-name matching, pruning by age and by count, migration
 * of a root log, routing of plain lines and records into JSON, level selection, concurrent writers
 * and the default rotation size. The fixture gives each test its own data directory and backdates
 * files relative to a fixed now_, and Records parses logs/talvor.log line by line. Set-up tests
 * pass a FakeClock or /dev/null to keep times and printed output under control, and they close
 * each LogFile so the global sinks are restored for later tests.
 */
#include "app/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json_decode.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/structured_log.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/temp_home.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using talvor::testing::ListDir;
using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

// Each case probes one rule: the exact name, the "talvor" prefix, the ".log" ending, or a single
// trailing ".gz".
TEST(IsTalvorLogFileTest, Names) {
  struct Case {
    std::string name;
    bool want;
  };
  for (const Case& c : {
           Case{"talvor.log", true},
           Case{"talvor-2025-03-01T14-05-09.123.log", true},
           Case{"talvor.migrated.log", true},
           Case{"talvor.migrated-20250301T140509.log", true},
           Case{"talvor-x.log.gz", true},
           Case{"notes.log", false},
           Case{"talvor.txt", false},
           Case{"talvor.log.txt", false},
           Case{"my-talvor.log", false},
           Case{"talvor.gz", false},
       }) {
    EXPECT_EQ(isTalvorLogFile(c.name), c.want) << c.name;
  }
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = talvor::testing::TempHome() + "/data";
    logs_ = data_ + "/logs";
    fs::create_directories(data_);
  }

  // A file (or directory) whose modification time is `age` before `now_`.
  void Old(const std::string& name, base::Duration age, bool directory = false) {
    const std::string path = logs_ + "/" + name;
    fs::create_directories(logs_);
    if (directory) {
      fs::create_directories(path);
    } else {
      WriteAll(path, name);
    }
    const base::Time t = now_.Add(base::Duration{-age.ns});
    const timespec times[2] = {{t.Unix(), 0}, {t.Unix(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // Every line of the log file parsed.
  std::vector<base::json::Value> Records() const {
    std::vector<base::json::Value> out;
    const std::string text = ReadAll(logs_ + "/talvor.log");
    // The file ends with a newline, which leaves an empty last piece; it is skipped rather than
    // parsed.
    for (std::string_view line : base::Split(text, "\n")) {
      if (line.empty()) continue;
      auto v = base::json::Parse(line);
      EXPECT_TRUE(v.ok()) << line;
      if (v.ok()) out.push_back(v.value());
    }
    return out;
  }

  std::string data_;
  std::string logs_;
  // A fixed UTC instant makes every age exact, so cutoffs fall at known points.
  base::Time now_ = base::Date(2026, 3, 1, 12, 0, 0, 0, base::Location::kUTC);
};

constexpr base::Duration kDay{24 * base::kHour.ns};

// Policy {10, 7, 14} means 10 MiB, 7 backups and 14 days of retention. At 15 and 30 days old the
// files go, at 13 days the file stays, and the foreign name, the directory and the 100-day-old
// current file survive.
TEST_F(LoggingTest, PruneByAgeKeepsTheCurrentFileDirectoriesAndForeignFiles) {
  Old("talvor.log", 100 * kDay);
  Old("talvor-2026-02-14T10-00-00.000.log", 15 * kDay);
  Old("talvor-2026-02-16T10-00-00.000.log", 13 * kDay);
  Old("talvor.migrated.log", 30 * kDay);
  Old("notes.log", 90 * kDay);
  Old("talvor-dir.log", 90 * kDay, true);
  talvor::testing::LogCapture capture;
  // The "./" in the current path checks that paths are compared after cleaning.
  pruneLogs(logs_, logs_ + "/./talvor.log", {10, 7, 14}, now_);
  EXPECT_EQ(ListDir(logs_), (std::vector<std::string>{"notes.log",
                                                      "talvor-2026-02-16T10-00-00.000.log",
                                                      "talvor-dir.log", "talvor.log"}));
  EXPECT_TRUE(capture.lines().empty());  // removals are DEBUG records only
}

// Ten backups are 1 to 10 hours old, so a lower index is newer and every backup is within any
// positive retention. The extreme int64 values must not remove anything.
TEST_F(LoggingTest, PruneByCountKeepsTheNewest) {
  struct Case {
    std::int64_t max_backups;
    std::int64_t retention_days;
    std::size_t want_left;
  };
  for (const Case& c : {Case{7, 14, 7}, Case{0, 14, 10}, Case{-1, 0, 10}, Case{3, 0, 3},
                        Case{std::numeric_limits<std::int64_t>::max(),
                             std::numeric_limits<std::int64_t>::max(), 10}}) {
    fs::remove_all(logs_);
    for (int i = 0; i < 10; ++i) Old("talvor-backup-" + std::to_string(i) + ".log", (i + 1) * base::kHour);
    // The current file is 200 days old and must survive both the age pass and the count pass.
    Old("talvor.log", 200 * kDay);
    pruneLogs(logs_, logs_ + "/talvor.log", {10, c.max_backups, c.retention_days}, now_);
    std::vector<std::string> want;
    // The newest want_left backups, with indexes 0 up to want_left minus 1, are the ones expected
    // to remain.
    for (std::size_t i = 0; i < c.want_left; ++i) {
      want.push_back("talvor-backup-" + std::to_string(i) + ".log");
    }
    want.push_back("talvor.log");
    // Sorted to match the name order that the listings in this file are compared in.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ListDir(logs_), want) << c.max_backups << " " << c.retention_days;
  }
}

TEST_F(LoggingTest, PruneOfAMissingDirectoryIsLogged) {
  talvor::testing::LogCapture capture;
  pruneLogs(logs_ + "/missing", logs_ + "/missing/talvor.log", {10, 7, 14}, now_);
  // The exact text shows the open error is wrapped with the operation and the directory path.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"logging: prune read: open " + logs_ +
                                     "/missing: no such file or directory"});
}

TEST_F(LoggingTest, MigrationTwice) {
  // Local time 14:05:09 on 2025-03-01 fixes the suffix of the second migrated name.
  base::FakeClock clock(base::Date(2025, 3, 1, 14, 5, 9, 0, base::Location::kLocal));
  fs::create_directories(logs_);
  EXPECT_FALSE(migrateRootLog(data_, logs_, clock));  // nothing to move
  EXPECT_TRUE(ListDir(logs_).empty());

  WriteAll(data_ + "/talvor.log", "first");
  // The first move takes the plain migrated name; the second finds it taken and uses the
  // timestamped one.
  ASSERT_FALSE(migrateRootLog(data_, logs_, clock));
  WriteAll(data_ + "/talvor.log", "second");
  ASSERT_FALSE(migrateRootLog(data_, logs_, clock));
  EXPECT_EQ(ReadAll(logs_ + "/talvor.migrated.log"), "first");
  EXPECT_EQ(ReadAll(logs_ + "/talvor.migrated-20250301T140509.log"), "second");
  EXPECT_FALSE(fs::exists(data_ + "/talvor.log"));

  fs::create_directories(data_ + "/talvor.log");  // a directory of that name stays
  EXPECT_FALSE(migrateRootLog(data_, logs_, clock));
  EXPECT_TRUE(fs::is_directory(data_ + "/talvor.log"));
}

TEST_F(LoggingTest, SetupRoutesBothLogsIntoTheFileAsJSON) {
  base::FakeClock clock(base::Date(2026, 3, 1, 9, 15, 0, 120000000, base::Location::kUTC));
  ::testing::internal::CaptureStdout();
  auto file = setupLogging(data_, "info", {10, 7, 14}, clock);
  // Set-up prints the log path exactly once, and it points into the logs directory.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(file);
  EXPECT_EQ(out, "log file: " + logs_ + "/talvor.log\n");

  ::testing::internal::CaptureStderr();
  base::LogLine("plain line\n");
  base::LogInfo("structured <x>", {{"path", "a\"b"}, {"n", 3}, {"ok", false}});
  // Dropped because the level is "info", which is why only three lines are expected.
  base::LogDebug("hidden");
  base::LogWarn("warned");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  const std::string text = ReadAll(logs_ + "/talvor.log");
  const auto lines = base::Split(base::TrimRight(text, "\n"), "\n");
  ASSERT_EQ(lines.size(), 3u) << text;
  const std::string time = "\"time\":\"" +
                           clock.Now().Local().Format(base::kRFC3339Nano) + "\"";
  EXPECT_EQ(lines[0], "{" + time + ",\"level\":\"INFO\",\"msg\":\"plain line\"}");
  EXPECT_EQ(lines[1], "{" + time +
                          ",\"level\":\"INFO\",\"msg\":\"structured <x>\",\"path\":\"a\\\"b\","
                          "\"n\":3,\"ok\":false}");
  EXPECT_EQ(lines[2], "{" + time + ",\"level\":\"WARN\",\"msg\":\"warned\"}");
  // The fraction keeps no trailing zeros and the instant reads back.
  EXPECT_NE(lines[0].find(":00.12"), std::string::npos) << lines[0];
  auto parsed = base::ParseRFC3339(Records()[0]["time"].get<std::string>());
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed.value().Equal(clock.Now()));

  // After Close, lines land where they went before set-up.
  {
    // The capture replaces the first file's sinks; the second set-up must save and restore the
    // capture, not the state from before the first set-up.
    talvor::testing::LogCapture capture;
    // The capture is the sink now; closing must not take it away from later tests.
    auto second = setupLogging(data_, "info", {10, 7, 14}, clock, std::fopen("/dev/null", "w"));
    ASSERT_FALSE(second->Close());
    base::LogLine("after close");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"after close"});
  }
  ASSERT_FALSE(file->Close());
  // A second Close reports no error.
  EXPECT_FALSE(file->Close());
  const std::size_t before = ReadAll(logs_ + "/talvor.log").size();
  talvor::testing::LogCapture capture;
  base::LogLine("later");
  // An unchanged size shows the closed file got no further writes.
  EXPECT_EQ(ReadAll(logs_ + "/talvor.log").size(), before);
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"later"});
}

TEST_F(LoggingTest, OnlyExactlyLowerCaseDebugEnablesDebugRecords) {
  struct Case {
    std::string level;
    bool want_debug;
  };
  for (const Case& c : {Case{"debug", true}, Case{"DEBUG", false}, Case{" debug", false},
                        Case{"info", false}, Case{"", false}}) {
    // Removing the logs directory leaves Records with only this run's lines.
    fs::remove_all(logs_);
    std::FILE* devnull = std::fopen("/dev/null", "w");
    auto file = setupLogging(data_, c.level, {10, 7, 14}, base::SystemClock(), devnull);
    base::LogDebug("debug record");
    base::LogInfo("info record");
    ASSERT_FALSE(file->Close());
    std::fclose(devnull);
    const auto records = Records();
    // With "debug" the DEBUG record comes first; in every other case only the INFO record is
    // written.
    ASSERT_EQ(records.size(), c.want_debug ? 2u : 1u) << c.level;
    EXPECT_EQ(records.back()["msg"], "info record");
    if (c.want_debug) {
      EXPECT_EQ(records[0]["level"], "DEBUG");
    }
  }
}

TEST_F(LoggingTest, SetupMigratesAndPrunes) {
  WriteAll(data_ + "/talvor.log", "old version");
  // At 400 days old this backup is far past the 14-day retention, so set-up's pruning removes it.
  Old("talvor-2000-01-01T00-00-00.000.log", 400 * kDay);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  base::FakeClock clock(now_);
  auto file = setupLogging(data_, "info", {10, 7, 14}, clock, devnull);
  ASSERT_FALSE(file->Close());
  std::fclose(devnull);
  EXPECT_EQ(ListDir(logs_), std::vector<std::string>{"talvor.migrated.log"});
  // MkdirAll is asked for 0755, and the test checks the directory's mode.
  EXPECT_EQ(talvor::testing::ModeOf(logs_), 0755);
}

TEST_F(LoggingTest, ConcurrentLinesAndRecordsStayWhole) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  auto file = setupLogging(data_, "debug", {10, 7, 14}, base::SystemClock(), devnull);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads write 200 entries each, alternating plain lines and DEBUG records, for 800 in
    // all. Any interleaved write would fail to parse in Records.
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
          base::Logf("thread {} line {}", t, i);
        } else {
          base::LogDebug("record", {{"thread", t}, {"i", i}});
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_FALSE(file->Close());
  std::fclose(devnull);
  EXPECT_EQ(Records().size(), 800u);
}

// The size setting in MiB: a sparse current file just under 10 MiB rotates on the write that
// would pass 10 MiB when the setting is 0, and not with a huge setting.
TEST_F(LoggingTest, SizeZeroMeansTenMiB) {
  struct Case {
    std::int64_t max_size_mb;
    bool want_rotation;
  };
  // 0 and -3 fall back to 10 MiB and rotate; 11 MiB and the int64 maximum must not.
  for (const Case& c : {Case{0, true}, Case{-3, true}, Case{11, false},
                        Case{std::numeric_limits<std::int64_t>::max(), false}}) {
    fs::remove_all(logs_);
    fs::create_directories(logs_);
    const std::string path = logs_ + "/talvor.log";
    WriteAll(path, "");
    // A sparse file 300 bytes under 10 MiB, so only the 300-byte line tips it over.
    fs::resize_file(path, 10 * 1024 * 1024 - 300);
    std::FILE* devnull = std::fopen("/dev/null", "w");
    base::FakeClock clock(now_);
    // Retention is 0 here.
    auto file = setupLogging(data_, "info", {c.max_size_mb, 7, 0}, clock, devnull);
    base::LogLine("short line");  // about 80 bytes: still under 10 MiB
    EXPECT_EQ(ListDir(logs_).size(), 1u) << c.max_size_mb;
    base::LogLine(std::string(300, 'x'));
    ASSERT_FALSE(file->Close());
    std::fclose(devnull);
    const auto names = ListDir(logs_);
    if (c.want_rotation) {
      // The backup is named from the fake clock's time at rotation.
      EXPECT_EQ(names, (std::vector<std::string>{"talvor-2026-03-01T12-00-00.000.log",
                                                 "talvor.log"}))
          << c.max_size_mb;
      // The backup keeps the short line; the new file holds only the long one.
      EXPECT_GT(fs::file_size(logs_ + "/talvor-2026-03-01T12-00-00.000.log"),
                10u * 1024 * 1024 - 300);
      EXPECT_EQ(Records().size(), 1u);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"talvor.log"}) << c.max_size_mb;
    }
  }
}

}  // namespace
}  // namespace talvor::app
