// The process entry's subcommand table, through the real binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/help.h"
#include "testing/files.h"
#include "testing/run_talvor.h"
#include "testing/source_path.h"
#include "testing/temp_home.h"

namespace talvor::cli {
namespace {

using testing::RunTalvor;

// Matching is exact: uppercase, single-dash and near-miss words all fall through to the
// unknown-subcommand line followed by the full help. The status is 1 and nothing goes to standard
// output.
TEST(DispatchTest, UnknownWordsPrintTheHelpOnStandardError) {
  for (const std::string word : {"HELP", "-config", "transcribe2", "Transcribe"}) {
    auto r = RunTalvor({word, "x"});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unknown subcommand \"" + word + "\"\n\n" + helpText()) << word;
  }
}

TEST(DispatchTest, HelpAndVersionWords) {
  // Each help word prints the help on standard output with status 0 and nothing on standard error.
  for (const char* word : {"help", "-h", "--help"}) {
    auto r = RunTalvor({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, helpText());
    EXPECT_EQ(r.err, "");
  }
  // Each version word prints the version followed by a newline with status 0.
  for (const char* word : {"version", "-version", "--version"}) {
    auto r = RunTalvor({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.15.2\n");
  }
}

// Checks pieces of the help layout rather than the whole text: the opening lines, column alignment
// of commands and options, continuation lines, the download-model list, and the closing Options
// section.
TEST(HelpTextTest, DescriptionsLineUpInTheirColumns) {
  const std::string help = helpText();
  // The help opens with the title line followed by a blank line and the Usage heading.
  EXPECT_TRUE(help.starts_with("Talvor \xE2\x80\x94 local voice transcription for macOS\n\nUsage:\n"));
  // Column 41 for commands, 43 for their options, continuations in the command column.
  EXPECT_NE(help.find("\n  talvor transcribe <file>              transcribe an audio or video file\n"
                      "    --mode <name>                         mode to use (default: current active mode)\n"),
            std::string::npos);
  EXPECT_NE(help.find("\n  talvor cleanup toggle                 toggle global LLM cleanup\n"
                      "                                        syncs the running app when available\n"),
            std::string::npos);
  EXPECT_NE(help.find("\n    --replacement-source <source>         original | current (default: original)\n"),
            std::string::npos);
  // The model list is checked in pieces: its start, one inner id and the default with its
  // continuation line.
  EXPECT_NE(help.find("\n  talvor download-model [model-id]      download a Whisper model (tiny|small|"), std::string::npos)
      << help;
  EXPECT_NE(help.find("|large-v3|"), std::string::npos);
  EXPECT_NE(help.find(", default: small)\n                                        recommended multilingual: small\n"),
            std::string::npos);
  EXPECT_TRUE(help.ends_with(
      "  talvor help                           show this help\n\nOptions:\n"
      "  -config <path>   path to config.yaml (default: ~/Library/Application Support/Talvor/config.yaml)\n"));
}

// Compares the whole help text with testdata/help.txt beside this source file; the assert stops an
// unreadable or empty file from being compared.
TEST(HelpTextTest, Golden) {
  // Commands' descriptions in column 41, their options' in 43, continuations in the command
  // column, the download-model line with the catalog's ids joined by "|".
  const std::string golden =
      talvor::testing::ReadAll(talvor::testing::SourceDirOf(__FILE__) + "/testdata/help.txt");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(helpText(), golden);
}

// For a trailing "zz", each word must produce a message that only its own entry prints, and never
// the dispatcher's unknown-subcommand line.
TEST(DispatchTest, EveryWordReachesItsEntryWithTheRest) {
  // What each entry itself answers to the words after its own.
  struct Case {
    std::vector<std::string> args;
    std::string marker;
  } cases[] = {
      {{"mcp", "--install", "zz"}, "mcp --install: unsupported client \"zz\""},
      {{"transcribe", "zz"}, "stat "},
      {{"cleanup", "zz"}, "unknown cleanup subcommand \"zz\""},
      {{"config", "zz"}, "usage: talvor config repair"},
      {{"mode", "zz"}, "unknown mode subcommand \"zz\""},
      {{"dictation", "zz"}, "unknown dictation subcommand \"zz\""},
      {{"quick-capture", "zz"}, "unknown quick-capture subcommand \"zz\""},
      {{"replacement", "zz"}, "unknown replacement subcommand \"zz\""},
      {{"history", "zz"}, "usage: talvor history [n]"},
      {{"import-text", "--file", "zz"}, "error: read import text: open zz: "},
      {{"process", "--file", "zz"}, "error: read process text: open zz: "},
      {{"reprocess", "zz"}, "error: id must be a positive integer or 'latest'"},
      {{"rule-package", "zz"}, "unknown rule-package subcommand \"zz\""},
      {{"mode-package", "zz"}, "unknown mode-package subcommand \"zz\""},
      {{"model", "zz"}, "unknown model subcommand \"zz\""},
      {{"download-model", "zz"}, "models: unknown model \"zz\""},
      {{"semantic", "zz"}, "usage: talvor semantic status"},
      {{"migrate", "zz"}, "unknown migrate subcommand \"zz\""},
      {{"watch", "zz"}, "unknown watch subcommand \"zz\""},
  };
  // Every entry fails on these words, so only a non-zero status is required.
  for (const auto& c : cases) {
    auto r = RunTalvor(c.args);
    EXPECT_NE(r.status, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.marker), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("unknown subcommand"), std::string::npos) << c.args[0];
  }
}

// With no words, storage is prepared before the app runs. A plain file named Library in the
// temporary home blocks the data directory, so the process ends with status 1 and nothing on
// standard output.
TEST(DispatchTest, NoWordFirstPreparesTheStorage) {
  // Legacy files to move into a data directory that cannot be made.
  const std::string home = talvor::testing::TempHome();
  std::filesystem::create_directories(home + "/.config/talvor");
  talvor::testing::WriteAll(home + "/.config/talvor/config.yaml", "language: en\n");
  talvor::testing::WriteAll(home + "/Library", "not a directory");
  auto r = RunTalvor({});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: cannot prepare app storage: ")) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace talvor::cli
