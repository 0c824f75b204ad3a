// The process entry's subcommand table, through the real binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/help.h"
#include "testing/run_talvor.h"

namespace talvor::cli {
namespace {

using testing::RunTalvor;

TEST(DispatchTest, UnknownWordsPrintTheHelpOnStandardError) {
  for (const std::string word : {"HELP", "-config", "transcribe2", "Transcribe"}) {
    auto r = RunTalvor({word, "x"});
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unknown subcommand \"" + word + "\"\n\n" + helpText()) << word;
  }
}

TEST(DispatchTest, HelpAndVersionWords) {
  for (const char* word : {"help", "-h", "--help"}) {
    auto r = RunTalvor({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, helpText());
    EXPECT_EQ(r.err, "");
  }
  for (const char* word : {"version", "-version", "--version"}) {
    auto r = RunTalvor({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.15.2\n");
  }
}

TEST(HelpTextTest, DescriptionsLineUpInTheirColumns) {
  const std::string help = helpText();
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
  EXPECT_NE(help.find("\n  talvor download-model [model-id]      download a Whisper model (tiny|small|"), std::string::npos)
      << help;
  EXPECT_NE(help.find("|large-v3|"), std::string::npos);
  EXPECT_NE(help.find(", default: small)\n                                        recommended multilingual: small\n"),
            std::string::npos);
  EXPECT_TRUE(help.ends_with(
      "  talvor help                           show this help\n\nOptions:\n"
      "  -config <path>   path to config.yaml (default: ~/Library/Application Support/Talvor/config.yaml)\n"));
}

}  // namespace
}  // namespace talvor::cli
