// The history command through the real binary, over entries stored with import-text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/time.h"
#include "cli/binary_fixture.h"
#include "cli/history_cmd.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::RunResult;

// Runs the history command as a child process over a database filled through import-text, and
// checks its standard output, error text and exit status. OutLines keeps only newline-terminated
// lines, so a trailing fragment without a newline is dropped, and ListedIDs reduces a listing to
// its ids, so tests compare order and limits rather than whole lines. ParseLeadingInt is also
// tested directly from a table. The Import asserts expect ids to start at 1 in every test. The
// delete test builds on its own earlier steps: "latest" removes id 2 before the failing references
// run against the single remaining entry.
std::vector<std::string> OutLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// The ids of list lines "#N [...", in order.
std::vector<int> ListedIDs(const std::string& out) {
  std::vector<int> ids;
  for (const std::string& line : OutLines(out)) {
    // std::stoi reads the digits after '#' and stops at the first non-digit, so "#6 [..." gives 6;
    // a line that starts with '#' but has no digits would throw and fail the test.
    if (line.starts_with("#")) ids.push_back(std::stoi(line.substr(1)));
  }
  return ids;
}

// Every usage failure and --help output must start with this line; the tests match later lines of
// the usage piecewise with Has.
constexpr std::string_view kUsageHead = "usage: talvor history [n] [--mode <name>]";

TEST(ParseLeadingIntTest, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> want;
  };
  // The last two rows sit at the 64-bit boundary: INT64_MAX parses, and one more yields no value
  // instead of wrapping. "+3x" shows that a plus sign is accepted and trailing text ignored, while
  // "-" and "x12" have no leading digits.
  for (const Case& c : std::vector<Case>{{"12", 12},
                                         {"12abc", 12},
                                         {"  7", 7},
                                         {"+3x", 3},
                                         {"-4", -4},
                                         {"0", 0},
                                         {"abc", std::nullopt},
                                         {"", std::nullopt},
                                         {"-", std::nullopt},
                                         {"x12", std::nullopt},
                                         {"9223372036854775807", INT64_MAX},
                                         {"9223372036854775808", std::nullopt}}) {
    EXPECT_EQ(ParseLeadingInt(c.text), c.want) << c.text;
  }
}

using HistoryBinaryTest = CLIBinaryTest;

TEST_F(HistoryBinaryTest, EmptyHistoryAndTheUsage) {
  RunResult empty = Run({"history"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "No history yet.\n");
  // state.json would appear if the configuration were loaded, so its absence after a successful
  // run is the check.
  EXPECT_FALSE(fs::exists(Join(dir_, "state.json"))) << "history loads no configuration";

  // Each word list must fail as a count with status 1: zero, a negative number passed after the
  // "--" terminator, a non-number, and two positionals.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{"0"}, {"--", "-2"}, {"x"}, {"1", "2"}}) {
    RunResult r = Run([&] {
      std::vector<std::string> a = {"history"};
      a.insert(a.end(), words.begin(), words.end());
      return a;
    }());
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(kUsageHead)) << r.err;
    EXPECT_TRUE(Has(r.err, "\n       talvor history delete <id|latest> [--config <path>]\n")) << r.err;
    EXPECT_TRUE(Has(r.err, "filter by source (voice, text, transcribe, or quick_capture)")) << r.err;
  }
  // An unknown flag exits with 2, unlike the positional errors above, and its message follows the
  // usage text.
  RunResult bad = Run({"history", "--nope"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.starts_with(kUsageHead)) << bad.err;
  EXPECT_TRUE(bad.err.ends_with("unknown flag: --nope\n")) << bad.err;
  // --help prints the same usage to stderr but exits 0.
  RunResult help = Run({"history", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with(kUsageHead)) << help.err;
}

TEST_F(HistoryBinaryTest, ListsNewestFirstWithLocalTimesAndTheLimit) {
  // Imports get ids 1 to 6 in order, so the newest entry is id 6.
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(Import("entry number " + std::to_string(i)), i);

  RunResult five = Run({"history", "5"});
  EXPECT_EQ(five.status, 0) << five.err;
  EXPECT_EQ(ListedIDs(five.out), (std::vector<int>{6, 5, 4, 3, 2}));
  // "3abc" is read by the lenient leading-number parse as 3, so the list limit accepts it.
  EXPECT_EQ(ListedIDs(Run({"history", "3abc"}).out), (std::vector<int>{6, 5, 4}));
  EXPECT_EQ(ListedIDs(Run({"history"}).out).size(), 6u);

  // The stored UTC time shown in the child's zone (Asia/Kolkata, +05:30).
  auto stored = base::ParseRFC3339(Column("SELECT timestamp FROM transcriptions WHERE id = 6"));
  ASSERT_TRUE(stored.ok());
  const std::string local = stored->UTC().Add(330 * base::kMinute).Format("2006-01-02 15:04");
  const std::string text = Column("SELECT processed_text FROM transcriptions WHERE id = 6");
  // A list line is "#id [local time] (mode/source) text"; the import-text entry shows the mode
  // Standard and the source text, and the time has minutes but no seconds.
  EXPECT_EQ(OutLines(five.out)[0], "#6 [" + local + "] (Standard/text) " + text);
}

TEST_F(HistoryBinaryTest, QueryOrdersByRankModeAndSourceFilterWithoutCase) {
  ASSERT_EQ(Import("apple apple apple apple"), 1);
  ASSERT_EQ(Import("apple pie with cream", {"--mode", "formal-email"}), 2);
  ASSERT_EQ(Import("spoken words here", {"--source", "voice"}), 3);

  // Without filters the order is newest first.
  EXPECT_EQ(ListedIDs(Run({"history"}).out), (std::vector<int>{3, 2, 1}));
  // Entry 1 repeats the word four times and ranks above entry 2; entry 3 lacks it and is left out.
  EXPECT_EQ(ListedIDs(Run({"history", "--q", "apple"}).out), (std::vector<int>{1, 2})) << "best match first";
  // The lowercase mode name still selects the Standard entries 1 and 3.
  EXPECT_EQ(ListedIDs(Run({"history", "--mode", "standard"}).out), (std::vector<int>{3, 1}));
  // Capitals and a space still match the entry imported with --mode formal-email.
  EXPECT_EQ(ListedIDs(Run({"history", "--mode", "FORMAL EMAIL"}).out), (std::vector<int>{2}));
  EXPECT_EQ(ListedIDs(Run({"history", "--source", "VOICE"}).out), (std::vector<int>{3}));
  // An empty result prints the same message as an empty database.
  EXPECT_EQ(Run({"history", "--q", "nothingmatches"}).out, "No history yet.\n");

  const std::string invalid = R"(invalid source "email": expected "voice", "text", "transcribe", or "quick_capture")";
  RunResult read = Run({"history", "--source", "email"});
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err, "history: read failed: " + invalid + "\n");
  // With --export the failure is reported as "count failed" rather than "read failed", and stdout
  // stays empty.
  RunResult count = Run({"history", "--source", "email", "--export", "csv"});
  EXPECT_EQ(count.status, 1);
  EXPECT_EQ(count.err, "history: count failed: " + invalid + "\n");
  EXPECT_EQ(count.out, "");
}

TEST_F(HistoryBinaryTest, Ranges) {
  ASSERT_EQ(Import("made today"), 1);
  // The entry imported a moment earlier falls within "today".
  EXPECT_EQ(ListedIDs(Run({"history", "--range", "today"}).out), (std::vector<int>{1}));
  // A closed range long before the import excludes every entry.
  EXPECT_EQ(Run({"history", "--range", "2001-01-01/2001-01-31"}).out, "No history yet.\n");
  RunResult bad = Run({"history", "--range", "yesterday"});
  // An unknown range word exits 1 and the message lists the accepted forms.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "history: invalid range \"yesterday\": expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'\n");
}

TEST_F(HistoryBinaryTest, ExportsCoverEveryMatchAndPythonReadsThem) {
  // The first two texts carry a comma and double quotes, both of which CSV has to quote.
  ASSERT_EQ(Import("one, two and three"), 1);
  ASSERT_EQ(Import("she said \"hi\" twice"), 2);
  // The clean-up keeps a line break, which the normaliser would fold.
  Reply(200, R"({"choices":[{"message":{"content":"first line,\nsecond \"line\""}}]})");
  // "--llm on" sends the third import through the stubbed reply, so its stored text keeps the
  // newline.
  ASSERT_EQ(Run({"import-text", "a third text", "--llm", "on"}).status, 0);
  std::vector<std::string> stored;
  for (int id = 1; id <= 3; ++id) {
    stored.push_back(Column("SELECT processed_text FROM transcriptions WHERE id = " + std::to_string(id)));
  }
  EXPECT_TRUE(Has(stored[0], ",") && Has(stored[1], "\"") && Has(stored[2], "\n"))
      << "the texts keep what CSV must quote: " << stored[0] << "|" << stored[1] << "|" << stored[2];

  // n is 1, yet all three come out.
  RunResult csv = Run({"history", "1", "--export", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string csv_path = Join(dir_, "out.csv");
  // The CSV goes to a file for Python's csv module, which must undo the quoting to get the three
  // texts back; both sides are sorted, so row order does not matter.
  testing::WriteAll(csv_path, csv.out);
  proc::Completion rows = Python(
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='') as f:\n"
      "    rows = list(csv.DictReader(f))\n"
      "print(json.dumps(sorted(r['processed_text'] for r in rows)))\n",
      csv_path);
  ASSERT_FALSE(rows.err) << rows.error_output;
  auto got = base::json::Parse(rows.output);
  ASSERT_TRUE(got.ok()) << rows.output;
  std::vector<std::string> want = stored;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got->get<std::vector<std::string>>(), want);

  const std::string json_path = Join(dir_, "out.json");
  // " JSON " with blanks and capitals is accepted as the json format.
  RunResult json = Run({"history", "--export", " JSON ", "--out", json_path});
  ASSERT_EQ(json.status, 0) << json.err;
  // With --out the export goes only to the file.
  EXPECT_EQ(json.out, "");
  proc::Completion doc = Python(
      "import json, sys\n"
      "doc = json.load(open(sys.argv[1]))\n"
      "print(json.dumps(sorted(e['processed_text'] for e in doc)))\n",
      json_path);
  ASSERT_FALSE(doc.err) << doc.error_output;
  auto from_json = base::json::Parse(doc.output);
  ASSERT_TRUE(from_json.ok()) << doc.output;
  EXPECT_EQ(from_json->get<std::vector<std::string>>(), want);
  EXPECT_EQ(testing::ModeOf(json_path) & 0777, 0644u) << "0666 under the child's mask";

  // An existing file is replaced.
  RunResult again = Run({"history", "--export", "json", "--out", json_path, "--q", "twice"});
  ASSERT_EQ(again.status, 0) << again.err;
  auto one = base::json::Parse(testing::ReadAll(json_path));
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->size(), 1u);
}

TEST_F(HistoryBinaryTest, BadFormatLeavesTheFileAndOutWithoutExportWritesNothing) {
  ASSERT_EQ(Import("keep me"), 1);
  const std::string path = Join(dir_, "existing.txt");
  testing::WriteAll(path, "precious\n");
  // The unsupported format fails with status 1, and the existing file keeps its contents.
  RunResult xml = Run({"history", "--export", "xml", "--out", path});
  EXPECT_EQ(xml.status, 1);
  EXPECT_EQ(xml.err, "history: export failed: unsupported export format \"xml\"\n");
  EXPECT_EQ(testing::ReadAll(path), "precious\n");

  const std::string none = Join(dir_, "none.csv");
  // Without --export, --out and --full have no effect: the plain list is printed and no file is
  // created.
  RunResult list = Run({"history", "--out", none, "--full"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(ListedIDs(list.out), (std::vector<int>{1}));
  EXPECT_FALSE(fs::exists(none));

  // The full CSV export starts with these header columns.
  RunResult full = Run({"history", "--export", "csv", "--full"});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_TRUE(full.out.starts_with("id,timestamp,mode_id,mode_name,source,")) << full.out;
}

TEST_F(HistoryBinaryTest, DeleteTargets) {
  // On an empty database "latest" has no target and exits 1.
  RunResult empty = Run({"history", "delete", "latest"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "history delete: history is empty\n");

  ASSERT_EQ(Import("first"), 1);
  ASSERT_EQ(Import("second"), 2);
  // "LATEST" in capitals resolves to the newest id, 2.
  RunResult latest = Run({"history", "delete", "LATEST"});
  EXPECT_EQ(latest.status, 0) << latest.err;
  EXPECT_EQ(latest.out, "Deleted transcript #2.\n");
  EXPECT_EQ(Stored(), 1);
  EXPECT_EQ(Column("SELECT CAST(id AS TEXT) FROM transcriptions"), "1");

  struct Case {
    std::string ref, err;
  };
  // "0" and "abc" fail as malformed, but "12abc" reads as 12 and is reported as missing.
  for (const Case& c : std::vector<Case>{
           {"0", "history delete: id must be a positive integer or 'latest'\n"},
           {"abc", "history delete: id must be a positive integer or 'latest'\n"},
           {"999999", "history delete: transcript 999999 not found\n"},
           {"12abc", "history delete: transcript 12 not found\n"},
       }) {
    RunResult r = Run({"history", "delete", c.ref});
    EXPECT_EQ(r.status, 1) << c.ref;
    EXPECT_EQ(r.err, c.err) << c.ref;
    EXPECT_EQ(r.out, "");
  }
  // Leading blanks and trailing letters still resolve to id 1.
  RunResult by_id = Run({"history", "delete", " 1xyz "});
  EXPECT_EQ(by_id.out, "Deleted transcript #1.\n") << by_id.err;
  EXPECT_EQ(Stored(), 0);

  // No reference or two references print the delete usage and exit 1.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{{}, {"1", "2"}}) {
    std::vector<std::string> args = {"history", "delete"};
    args.insert(args.end(), words.begin(), words.end());
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("usage: talvor history delete <id|latest> [--config <path>]\n")) << r.err;
  }
}

TEST_F(HistoryBinaryTest, AHistoryThatDoesNotOpen) {
  // 4096 bytes of 'x' where the database belongs cannot be opened as one.
  testing::WriteAll(Join(dir_, "history.db"), std::string(4096, 'x'));
  RunResult list = Run({"history"});
  EXPECT_EQ(list.status, 1);
  EXPECT_TRUE(list.err.starts_with("history: open failed: ")) << list.err;
  RunResult del = Run({"history", "delete", "1"});
  EXPECT_EQ(del.status, 1);
  EXPECT_TRUE(del.err.starts_with("history delete: open failed: ")) << del.err;
  // Neither failed command rewrites the file it could not open.
  EXPECT_EQ(testing::ReadAll(Join(dir_, "history.db")), std::string(4096, 'x'));
}

}  // namespace
}  // namespace talvor::cli
