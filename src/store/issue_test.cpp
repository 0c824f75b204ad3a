/*
 * Tests the issue helpers with fixed clocks and temporary home directories. It covers trimming and
 * time stamping, the one-line text, and recovering the issue through a wrapped error. It also
 * covers report names for several database paths, the exact JSON layout, and writing the report
 * with its file and directory modes, including the two ways writing can fail.
 */
#include "store/issue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "base/time.h"
#include "testing/fake_clock.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::store {
namespace {

using base::Location;

// Every text field is padded with spaces, so both the trimming and the kind's lack of it show in
// the results.
Issue SampleIssue(const base::Clock& clock) {
  return NewIssue(" history ", " store_locked_or_busy ", " store_locked ", " History is busy. ",
                  " /x/history.db ", 0, 0, clock);
}

TEST(Issue, NewIssueTrimsTextsButNotTheKindAndStampsUTC) {
  talvor::testing::FakeClock clock(base::Date(2026, 3, 1, 9, 15, 2, 0, Location::kUTC));
  Issue issue = SampleIssue(clock);
  EXPECT_EQ(issue.store_name, "history");
  EXPECT_EQ(issue.kind, " store_locked_or_busy ");
  EXPECT_EQ(issue.code, "store_locked");
  EXPECT_EQ(issue.message, "History is busy.");
  EXPECT_EQ(issue.db_path, "/x/history.db");
  EXPECT_EQ(issue.report_path, "");
  EXPECT_EQ(issue.timestamp, "2026-03-01T09:15:02Z");

  // A half-second fraction is written as ".5", without trailing zeros.
  clock.Set(base::Date(2026, 3, 1, 9, 15, 2, 500000000, Location::kLocal));
  EXPECT_EQ(SampleIssue(clock).timestamp, "2026-03-01T09:15:02.5Z");
}

TEST(Issue, FormatIssue) {
  Issue issue;
  issue.message = "History is busy.";
  EXPECT_EQ(FormatIssue(issue), "History is busy.");
  issue.code = "store_locked";
  issue.db_path = "/x/history.db";
  EXPECT_EQ(FormatIssue(issue), "History is busy. code=store_locked db=/x/history.db");
  issue.report_path = "/x/history.issue-1.json";
  EXPECT_EQ(FormatIssue(issue),
            "History is busy. code=store_locked report=/x/history.issue-1.json db=/x/history.db");
  Issue only_code;
  only_code.code = "c";
  only_code.kind = "ignored";
  // With an empty message the text starts with the space before "code=", and the kind never
  // appears.
  EXPECT_EQ(FormatIssue(only_code), " code=c");
}

TEST(Issue, OpenErrorCarriesTheIssueAndItsCause) {
  const base::Error cause = base::NewError("database is locked");
  Issue issue;
  issue.message = "History is busy.";
  issue.code = "store_locked";
  base::Error err = base::Wrap(NewOpenError(issue, cause), "history");
  // Wrap prefixes its own context, and the issue text that follows comes from FormatIssue.
  EXPECT_EQ(err.message(), "history: History is busy. code=store_locked");
  // The cause stays reachable through both Wrap and the typed error.
  EXPECT_TRUE(base::Is(err, cause));
  std::optional<Issue> found = IssueFromError(err);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->code, "store_locked");
  const OpenError* open = base::As<OpenError>(err);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(open->err.SameAs(cause));

  // A chain without an OpenError gives no issue, and neither does the nil error.
  EXPECT_FALSE(IssueFromError(base::Wrap(cause, "history")).has_value());
  EXPECT_FALSE(IssueFromError(base::Error()).has_value());
}

TEST(Issue, ReportFileNames) {
  const std::string home = talvor::testing::TempHome();
  const std::string stamp = "2026-03-01T09:15:02.5Z";
  struct Case {
    std::string db;
    // The extension is cut from the file name only, so the dots in "v1.2" stay and "history.v2.db"
    // keeps "history.v2". A name with no extension is kept whole, and ".db" leaves an empty stem
    // that becomes "store".
    std::string want;
  } cases[] = {
      {home + "/data/history.db", home + "/data/history.issue-20260301T0915025Z.json"},
      {"history.db", "history.issue-20260301T0915025Z.json"},
      {".db", "store.issue-20260301T0915025Z.json"},
      {home + "/data/history", home + "/data/history.issue-20260301T0915025Z.json"},
      {home + "/v1.2/history.v2.db", home + "/v1.2/history.v2.issue-20260301T0915025Z.json"},
  };
  for (const Case& c : cases) {
    auto path = ReportPathFor(c.db, stamp);
    ASSERT_TRUE(path.ok()) << path.error().message();
    EXPECT_EQ(*path, c.want);
  }
  struct stat st {};
  ASSERT_EQ(::stat((home + "/data").c_str(), &st), 0);
  // ReportPathFor made the missing data directory with owner-only access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Issue, ReportJSONLeavesOutZeroAndEmptyFields) {
  Issue issue;
  issue.store_name = "history";
  issue.kind = "incompatible_schema";
  issue.code = "unsupported_version";
  issue.message = "Talvor found <newer> data & left it.";
  issue.db_path = "/x/history.db";
  issue.timestamp = "2026-03-01T09:15:02Z";
  const std::string head =
      "{\n"
      "  \"store_name\": \"history\",\n"
      "  \"kind\": \"incompatible_schema\",\n"
      "  \"code\": \"unsupported_version\",\n"
      "  \"message\": \"Talvor found \\u003cnewer\\u003e data \\u0026 left it.\",\n"
      "  \"db_path\": \"/x/history.db\",\n";
  // With zero versions and no report path those three keys are absent, and timestamp still comes
  // last.
  EXPECT_EQ(EncodeIssue(issue), head + "  \"timestamp\": \"2026-03-01T09:15:02Z\"\n}");
  issue.user_schema_version = 6;
  issue.expected_schema_version = 5;
  issue.report_path = "/x/r.json";
  EXPECT_EQ(EncodeIssue(issue), head +
                                    "  \"user_schema_version\": 6,\n"
                                    "  \"expected_schema_version\": 5,\n"
                                    "  \"report_path\": \"/x/r.json\",\n"
                                    "  \"timestamp\": \"2026-03-01T09:15:02Z\"\n"
                                    "}");
}

TEST(Issue, WriteIssueReportWritesAPrivateFileBesideTheDatabase) {
  const std::string home = talvor::testing::TempHome();
  // 50000000 nanoseconds is a fraction of ".05", which survives in the stamp as "05" once the dot
  // is dropped.
  talvor::testing::FakeClock clock(base::Date(2026, 3, 1, 9, 15, 2, 50000000, Location::kUTC));
  Issue issue = NewIssue("history", "store_corrupt_or_unreadable", "not_a_database",
                         "History could not be read.", home + "/data/history.db", 0, 3, clock);
  ASSERT_FALSE(WriteIssueReport(issue));
  EXPECT_EQ(issue.report_path, home + "/data/history.issue-20260301T09150205Z.json");
  std::string content = talvor::testing::ReadAll(issue.report_path);
  EXPECT_EQ(content, EncodeIssue(issue));
  // The file names itself, because the path was set before encoding.
  EXPECT_NE(content.find("\"report_path\": \"" + issue.report_path + "\""),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(issue.report_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Issue, WriteIssueReportFailures) {
  const std::string home = talvor::testing::TempHome();
  // A regular file stands where the database's directory should be, so the report directory cannot
  // be created.
  std::ofstream(home + "/file") << "x";
  Issue unplaceable;
  unplaceable.db_path = home + "/file/history.db";
  unplaceable.timestamp = "2026-03-01T09:15:02Z";
  EXPECT_TRUE(WriteIssueReport(unplaceable));
  EXPECT_EQ(unplaceable.report_path, "");

  Issue unwritable;
  unwritable.db_path = home + "/history.db";
  unwritable.timestamp = "2026-03-01T09:15:02Z";
  const std::string report = home + "/history.issue-20260301T091502Z.json";
  // A directory already at the report's name makes open fail with EISDIR after the path has been
  // chosen.
  ASSERT_EQ(::mkdir(report.c_str(), 0700), 0);
  base::Error err = WriteIssueReport(unwritable);
  EXPECT_EQ(err.message(), "open " + report + ": is a directory");
  EXPECT_EQ(unwritable.report_path, report);  // named even when it could not be written
}

}  // namespace
}  // namespace talvor::store
