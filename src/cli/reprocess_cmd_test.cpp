// The reprocess command through the real binary, over entries stored with import-text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/binary_fixture.h"
#include "cli/reprocess_cmd.h"

namespace talvor::cli {
namespace {

using testing::RunResult;

// Only the opening of the usage line is compared, so the rest of the line and the flag listing can
// change.
constexpr std::string_view kReprocessUsage = "usage: talvor reprocess <id|latest> [--mode <name|id>] ";

// Each row gives the four inputs, then the selectors in the order mode_source, mode_ref,
// replacement_source, llm_mode, then the label fallback. The last row shows that blank inputs stay
// empty rather than taking defaults.
TEST(ReprocessSelectorsTest, TrimmedCaseKeptAndAModeWins) {
  struct Case {
    std::string mode, mode_source, replacement_source, llm;
    processing::ReprocessSelectors want;
    std::string label;
  };
  for (const Case& c : std::vector<Case>{
           {"", "original", "original", "original", {"original", "", "original", "original"}, "original"},
           {"", " current ", " Current", " ON ", {"current", "", "Current", "ON"}, "current"},
           {" Formal Email ", "current", "current", "off", {"explicit", "Formal Email", "current", "off"}, "Formal Email"},
           {"  ", "", "", "", {"", "", "", ""}, ""},
       }) {
    const ReprocessSelection got = buildReprocessSelectors(c.mode, c.mode_source, c.replacement_source, c.llm);
    EXPECT_EQ(got.selectors.mode_source, c.want.mode_source) << c.mode;
    EXPECT_EQ(got.selectors.mode_ref, c.want.mode_ref) << c.mode;
    EXPECT_EQ(got.selectors.replacement_source, c.want.replacement_source) << c.mode;
    EXPECT_EQ(got.selectors.llm_mode, c.want.llm_mode) << c.mode;
    EXPECT_EQ(got.label_fallback, c.label) << c.mode;
  }
}

// Fills the fields one at a time; a name of a single space still loses to the id.
TEST(ModeLabelForEntryTest, NameThenIdThenFallback) {
  history::Entry e;
  EXPECT_EQ(modeLabelForEntry("current", e), "current");
  e.mode_id = "formal-email";
  EXPECT_EQ(modeLabelForEntry("current", e), "formal-email");
  e.mode_name = " ";
  EXPECT_EQ(modeLabelForEntry("current", e), "formal-email");
  e.mode_name = "Formal Email";
  EXPECT_EQ(modeLabelForEntry("current", e), "Formal Email");
}

using ReprocessBinaryTest = CLIBinaryTest;

// Entry 1 is imported without clean-up, so reusing its recorded settings sends no LLM request. The
// run stores row 2, linked back to entry 1, and copies the text with local_only true because
// universal_clipboard is unset.
TEST_F(ReprocessBinaryTest, LatestReusesTheRecordedSettings) {
  ASSERT_EQ(Import("first words"), 1);
  RunResult r = Run({"reprocess", "latest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "First words\n");
  EXPECT_TRUE(Has(r.err, "mode: Standard\n")) << r.err;
  EXPECT_EQ(LLMRequests(), 0u) << "the entry was stored without clean-up";
  EXPECT_EQ(Clipboard(), (std::vector<std::string>{R"({"text":"First words","local_only":true})"}));
  EXPECT_EQ(Stored(), 2);
  EXPECT_EQ(Column("SELECT CAST(reprocessed_from_entry_id AS TEXT) FROM transcriptions WHERE id = 2"), "1");
  EXPECT_EQ(Column("SELECT processed_text FROM transcriptions WHERE id = 2"), "First words");
}

// An unknown --mode and an upper-case --llm both fail. Selector case is kept, so "ON" is rejected
// rather than read as "on". Neither failure stores an entry or touches the clipboard.
TEST_F(ReprocessBinaryTest, SelectorsAndTheirErrors) {
  ASSERT_EQ(Import("dear team"), 1);

  RunResult nope = Run({"reprocess", "1", "--mode", "nope"});
  EXPECT_EQ(nope.status, 1);
  EXPECT_TRUE(nope.err.starts_with("error: ")) << nope.err;
  EXPECT_EQ(nope.out, "");
  RunResult upper = Run({"reprocess", "1", "--llm", "ON"});
  EXPECT_EQ(upper.status, 1);
  EXPECT_EQ(upper.err, "error: invalid llm mode \"ON\"\n");
  EXPECT_EQ(Stored(), 1) << "nothing stored on an error";
  EXPECT_TRUE(Clipboard().empty());

  // --mode wins over --mode-source; the label is the new mode's name.
  RunResult email = Run({"reprocess", "1", "--mode", "formal-email", "--mode-source", "current", "--llm", "off"});
  EXPECT_EQ(email.status, 0) << email.err;
  EXPECT_TRUE(Has(email.err, "mode: Formal Email\n")) << email.err;
  // A padded --mode-source is accepted because the selectors are trimmed.
  RunResult current = Run({"reprocess", "1", "--mode-source", " current ", "--llm", "off"});
  EXPECT_EQ(current.status, 0) << current.err;

  struct Case {
    std::vector<std::string> flags;
    std::size_t requests;
  };
  // Counts the LLM requests of each run to check selector precedence. --no-llm beats --llm on,
  // --llm-mode works alone, an explicit --llm overrides --llm-mode, and "original" repeats the
  // entry's recorded no-clean-up setting.
  for (const Case& c : std::vector<Case>{{{"--llm", "on"}, 1},
                                         {{"--no-llm", "--llm", "on"}, 0},
                                         {{"--llm-mode", "on"}, 1},
                                         {{"--llm-mode", "on", "--llm", "off"}, 0},
                                         {{"--llm", "original"}, 0}}) {
    std::vector<std::string> args = {"reprocess", "1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const std::size_t before = LLMRequests();
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << c.flags[0] << r.err;
    EXPECT_EQ(LLMRequests() - before, c.requests) << c.flags[0] << " " << c.flags.size();
  }
}

// The fake provider answers 500, so clean-up fails. The command still exits 0, prints a warning,
// and stores and copies the pre-clean-up text as row 2.
TEST_F(ReprocessBinaryTest, AFailingProviderLeavesThePreCleanUpText) {
  ASSERT_EQ(Import("keep this"), 1);
  Reply(500, R"({"error":{"message":"overloaded"}})");
  RunResult r = Run({"reprocess", "latest", "--llm", "on"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Keep this\n");
  EXPECT_TRUE(Has(r.err, "warning: cleanup failed, using pre-LLM text: ")) << r.err;
  EXPECT_EQ(Clipboard().size(), 1u);
  EXPECT_EQ(Column("SELECT processed_text FROM transcriptions WHERE id = 2"), "Keep this");
}

// Each bad reference exits 1 with its own message. No reference at all prints the usage, and an
// unknown flag exits 2 through the flag parser.
TEST_F(ReprocessBinaryTest, ReferencesAndSnapshots) {
  RunResult empty = Run({"reprocess", "latest"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "error: history is empty\n");
  ASSERT_EQ(Import("an entry"), 1);

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"reprocess", "abc"}, "error: id must be a positive integer or 'latest'\n"},
           {{"reprocess", "99"}, "error: transcript 99 not found\n"},
       }) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  RunResult none = Run({"reprocess"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.starts_with(kReprocessUsage)) << none.err;
  RunResult bad = Run({"reprocess", "--bogus", "1"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.err.ends_with("unknown flag: --bogus\n")) << bad.err;

  // The snapshot row is deleted with foreign keys off, so the entry survives while its snapshot
  // lookup fails and nothing new is stored.
  const std::string snapshot = Column("SELECT CAST(mode_snapshot_id AS TEXT) FROM transcriptions WHERE id = 1");
  ASSERT_FALSE(snapshot.empty());
  {
    auto db = testing::OpenBinaryHistory(dir_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Exec("PRAGMA foreign_keys = OFF").ok());
    ASSERT_TRUE((*db)->Exec("DELETE FROM mode_snapshots WHERE id = " + snapshot).ok());
  }
  RunResult gone = Run({"reprocess", "1"});
  EXPECT_EQ(gone.status, 1);
  // The entry reads its snapshot id through the join, so a vanished row reads as id 0.
  EXPECT_EQ(gone.err, "error: mode snapshot 0 not found\n");
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(Stored(), 1);
}

// A trigger aborts every insert into transcriptions, so the history write fails after processing.
// The command must still exit 0, print the text and copy it. Setting universal_clipboard to true
// turns local_only to false.
TEST_F(ReprocessBinaryTest, AFailedStoreStillPrintsAndCopies) {
  ASSERT_EQ(Import("still here"), 1);
  {
    auto db = testing::OpenBinaryHistory(dir_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->Exec("CREATE TRIGGER refuse BEFORE INSERT ON transcriptions "
                            "BEGIN SELECT RAISE(ABORT, 'refused by test'); END")
                    .ok());
  }
  testing::WriteAll(Config(), "universal_clipboard: true\n");
  RunResult r = Run({"reprocess", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Still here\n");
  EXPECT_TRUE(Has(r.err, "warning: history write failed: ")) << r.err;
  EXPECT_TRUE(Has(r.err, "refused by test")) << r.err;
  EXPECT_EQ(Clipboard(), (std::vector<std::string>{R"({"text":"Still here","local_only":false})"}));
  EXPECT_EQ(Stored(), 1);
}

}  // namespace
}  // namespace talvor::cli
