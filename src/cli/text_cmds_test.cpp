// The process and import-text commands through the real binary, with a loopback LLM provider.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/binary_fixture.h"
#include "cli/text_cmds.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::RunResult;

// These copy the usage lines held in kProcess and kImportText, so a change to either must be made
// in both places.
constexpr std::string_view kProcessUsage =
    "usage: talvor process [text] [--mode <name|id>] [--llm <on|off>] [--stdin | --file <path>] [--config <path>]\n";
constexpr std::string_view kImportUsage =
    "usage: talvor import-text [text] [--mode <name|id>] [--llm <on|off>] [--source <source>] "
    "[--stdin | --file <path>] [--config <path>]\n";

using TextCommandsTest = CLIBinaryTest;

// With --llm off the pipeline still capitalises the joined words, turning "hello world" into
// "Hello world", and sends nothing. The second run sends one request whose body carries the
// transcript and the configured model. Neither run creates history.db or writes the clipboard.
TEST_F(TextCommandsTest, ProcessPrintsTheTextAndStoresNothing) {
  RunResult plain = Run({"process", "hello", "world", "--llm", "off"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "Hello world\n");
  EXPECT_EQ(LLMRequests(), 0u);

  RunResult cleaned = Run({"process", "hello", "world"});
  EXPECT_EQ(cleaned.status, 0) << cleaned.err;
  EXPECT_EQ(cleaned.out, std::string(kCleaned) + "\n");
  const auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(Has(requests[0].body, "Transcript:\\n\\nHello world")) << requests[0].body;
  EXPECT_TRUE(Has(requests[0].body, R"("model":"loop-m")")) << requests[0].body;

  EXPECT_FALSE(fs::exists(Join(dir_, "history.db")));
  EXPECT_TRUE(Clipboard().empty());
}

// Piped input is read even without --stdin, and the plain pipeline turns "from a pipe\n" into
// "From a pipe.".
TEST_F(TextCommandsTest, InputSources) {
  RunResult piped = Run({"process", "--llm", "off"}, "from a pipe\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "From a pipe.\n");
  RunResult told = Run({"process", "--stdin", "--llm", "off"}, "told to read\n");
  EXPECT_EQ(told.out, "Told to read.\n") << told.err;

  const std::string file = Join(dir_, "note.txt");
  testing::WriteAll(file, "from a file");
  RunResult from_file = Run({"process", "--file", file, "--llm", "off"});
  EXPECT_EQ(from_file.out, "From a file.\n") << from_file.err;

  // Conflicts and no input at all (a terminal) print the usage only.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"process"}, {"process", "--stdin", ""}, {"process", "--stdin", "--file", file},
           {"process", "--file", file, "word"}}) {
    // Each case must end with the usage and status 1, without the resolver's own messages. This
    // includes --stdin followed by an empty word.
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(kProcessUsage)) << r.err;
    EXPECT_FALSE(Has(r.err, "cannot be combined")) << r.err;
    EXPECT_FALSE(Has(r.err, "no input provided")) << r.err;
  }

  // A missing file reaches readImportText, and its error is prefixed with the command's read_error
  // text.
  RunResult missing = Run({"process", "--file", Join(dir_, "missing.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: read process text: open " + Join(dir_, "missing.txt") + ": no such file or directory\n");
  // An unknown flag gives status 2 from StatusFor, unlike the input problems above, which give 1.
  RunResult bad_flag = Run({"process", "--nope"});
  EXPECT_EQ(bad_flag.status, 2);
  EXPECT_TRUE(bad_flag.err.starts_with(kProcessUsage)) << bad_flag.err;
  // None of these failures got as far as the provider.
  EXPECT_EQ(LLMRequests(), 0u);
}

// The config path points into a fresh directory; finding no config.yaml there afterwards shows the
// blank check runs before the configuration is loaded.
TEST_F(TextCommandsTest, ABlankTextStopsBeforeTheConfiguration) {
  const std::string fresh = Join(testing::TempHome(), "fresh");
  for (const char* cmd : {"process", "import-text"}) {
    testing::RunOptions opts;
    RunResult r = testing::RunTalvor({cmd, "  \n\t ", "--config", Join(fresh, "config.yaml")}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string(cmd) == "process" ? "error: process text is empty\n" : "error: imported text is empty\n");
    EXPECT_FALSE(fs::exists(Join(fresh, "config.yaml"))) << cmd;
  }
}

TEST_F(TextCommandsTest, TheCleanUpSwitchAndTheMode) {
  struct Case {
    std::string llm;
    std::size_t requests;
  };
  // The --llm value is matched after trimming and without regard to case, so " ON " and "OFF" are
  // accepted.
  for (const Case& c : std::vector<Case>{{"off", 0}, {" ON ", 1}, {"on", 1}, {"OFF", 0}}) {
    const std::size_t before = LLMRequests();
    RunResult r = Run({"process", "some words", "--llm", c.llm});
    EXPECT_EQ(r.status, 0) << c.llm << r.err;
    EXPECT_EQ(LLMRequests() - before, c.requests) << c.llm;
  }
  // Globally off: no request unless asked for.
  testing::WriteAll(Join(dir_, "state.json"), R"({"cleanup_disabled": true})");
  // With cleanup disabled in state.json, leaving out --llm gives the plain text and no request,
  // while --llm on overrides the setting for one run.
  EXPECT_EQ(Run({"process", "some words"}).out, "Some words\n");
  const std::size_t before = LLMRequests();
  EXPECT_EQ(Run({"process", "some words", "--llm", "on"}).out, std::string(kCleaned) + "\n");
  EXPECT_EQ(LLMRequests(), before + 1);

  // Values other than on and off are refused, and an unknown mode is reported with its name
  // trimmed.
  RunResult yes = Run({"process", "some words", "--llm", "yes"});
  EXPECT_EQ(yes.status, 1);
  EXPECT_EQ(yes.err, "error: --llm must be on or off\n");
  RunResult nope = Run({"process", "some words", "--mode", " nope "});
  EXPECT_EQ(nope.status, 1);
  EXPECT_EQ(nope.err, "error: mode \"nope\" not found\n");
}

// A 500 from the provider is not a failure. Both commands exit 0 with the pre-cleanup text and a
// warning, and import-text stores that text as processed_text.
TEST_F(TextCommandsTest, AFailingProviderLeavesThePreCleanUpText) {
  Reply(500, R"({"error":{"message":"overloaded"}})");
  RunResult processed = Run({"process", "hello there"});
  EXPECT_EQ(processed.status, 0) << processed.err;
  EXPECT_EQ(processed.out, "Hello there\n");
  EXPECT_TRUE(Has(processed.err, "warning: cleanup failed, using pre-LLM text: ")) << processed.err;

  RunResult imported = Run({"import-text", "hello there"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported as transcript #1.\nHello there\n");
  EXPECT_TRUE(Has(imported.err, "warning: cleanup failed, using pre-LLM text: ")) << imported.err;
  EXPECT_EQ(Column("SELECT processed_text FROM transcriptions WHERE id = 1"), "Hello there");
}

// raw_text holds the text from before cleanup and processed_text the cleaned text; source defaults
// to "text" and the duration is 0.
TEST_F(TextCommandsTest, ImportStoresTheEntry) {
  RunResult r = Run({"import-text", "remember", "the", "milk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("Imported as transcript #1.\n") + kCleaned + "\n");
  EXPECT_EQ(Stored(), 1);
  EXPECT_EQ(Column("SELECT source FROM transcriptions WHERE id = 1"), "text");
  EXPECT_EQ(Column("SELECT raw_text FROM transcriptions WHERE id = 1"), "Remember the milk.");
  EXPECT_EQ(Column("SELECT processed_text FROM transcriptions WHERE id = 1"), kCleaned);
  EXPECT_EQ(Column("SELECT llm_provider FROM transcriptions WHERE id = 1"), "custom:loop");
  EXPECT_EQ(Column("SELECT CAST(duration_ms AS TEXT) FROM transcriptions WHERE id = 1"), "0");
  EXPECT_TRUE(Clipboard().empty());

  // A quick_capture entry is also filed in the inbox collection.
  RunResult quick = Run({"import-text", "quick note", "--source", "quick_capture", "--llm", "off"});
  EXPECT_EQ(quick.out, "Imported as transcript #2.\nQuick note\n") << quick.err;
  EXPECT_EQ(Column("SELECT source FROM transcriptions WHERE id = 2"), "quick_capture");
  EXPECT_EQ(Column("SELECT collection_id FROM history_collections WHERE history_id = 2"), "inbox");

  // An unknown source fails only at the write, after processing, and the stored count stays at 2.
  RunResult email = Run({"import-text", "an email", "--source", "email", "--llm", "off"});
  EXPECT_EQ(email.status, 1);
  EXPECT_EQ(email.out, "");
  EXPECT_EQ(email.err, "error: history write failed: invalid source \"email\": expected \"voice\", \"text\", "
                       "\"transcribe\", or \"quick_capture\"\n");
  EXPECT_EQ(Stored(), 2);

  RunResult help = Run({"import-text", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with(kImportUsage)) << help.err;
  EXPECT_TRUE(Has(help.err, "entry source label (voice, text, transcribe, or quick_capture)")) << help.err;
  // With no input at all, import-text prints its own usage and returns 1.
  RunResult none = Run({"import-text"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.starts_with(kImportUsage)) << none.err;
}

// A 4096-byte file of 'x' is not a database, so history::Open fails before any LLM request is
// made.
TEST_F(TextCommandsTest, AHistoryThatDoesNotOpenCostsNoRequest) {
  testing::WriteAll(Join(dir_, "history.db"), std::string(4096, 'x'));
  RunResult r = Run({"import-text", "hello"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: open history: ")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LLMRequests(), 0u);
}

TEST(PrintImportTextResultTest, IdOrNone) {
  struct Case {
    std::int64_t id;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{0, "Imported text.\nhi\n"}, {-1, "Imported text.\nhi\n"},
                                         {7, "Imported as transcript #7.\nhi\n"}}) {
    char* buf = nullptr;
    std::size_t len = 0;
    // open_memstream gives a FILE* over a growing buffer; fclose flushes it and sets buf and len,
    // which is why they are read only after the close.
    std::FILE* f = ::open_memstream(&buf, &len);
    printImportTextResult(f, c.id, "hi");
    std::fclose(f);
    EXPECT_EQ(std::string(buf, len), c.want) << c.id;
    std::free(buf);
  }
}

}  // namespace
}  // namespace talvor::cli
