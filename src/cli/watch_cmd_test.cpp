// The watch command through the real binary: editing the watched folders of config.yaml, and
// one-shot scans and resets with the scripted recogniser.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/binary_fixture.h"
#include "cli/watch_cmd.h"
#include "config/datadir.h"
#include "testing/wav.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::RunResult;

// Checks the helpers directly, without running the binary.
TEST(WatchHelpersTest, BaseNamesFirstNonEmptyAndTheLLMFlag) {
  struct BaseCase {
    std::string path, want;
  };
  // " /a/b/ " exercises trimming and trailing slashes together; "/" and "///" check that nothing
  // is left once the slashes are stripped.
  for (const BaseCase& c : std::vector<BaseCase>{
           {"~/Inbox", "Inbox"}, {" /a/b/ ", "b"}, {"/", ""}, {"///", ""}, {"", ""}, {"plain", "plain"}}) {
    EXPECT_EQ(filepathBase(c.path), c.want) << c.path;
  }
  EXPECT_EQ(firstNonEmpty({"  ", " x ", "y"}), "x");
  EXPECT_EQ(firstNonEmpty({"", " "}), "");
  // The empty string counts as on, just like "on" and the upper-case " ON ".
  for (const char* on : {"", "on", " ON "}) EXPECT_TRUE(*parseLLMModeFlag(on)) << on;
  EXPECT_FALSE(*parseLLMModeFlag("Off"));
  EXPECT_EQ(parseLLMModeFlag("yes").error().message(), "--llm must be on or off");

  std::vector<config::WebWatchFolder> folders(2);
  folders[0].id = "inbox-2";
  folders[0].name = "Inbox";
  folders[1].id = "calls";
  folders[1].name = "Calls";
  // A trimmed reference matches a name, "calls" matches an id, and "inbox" matches neither because
  // it differs in case from "Inbox" and is not the whole of "inbox-2".
  EXPECT_EQ(findWatchFolderIndex(folders, " Inbox "), 0);
  EXPECT_EQ(findWatchFolderIndex(folders, "calls"), 1);
  EXPECT_EQ(findWatchFolderIndex(folders, "inbox"), -1);
}

class WatchCommandTest : public CLIBinaryTest {
 protected:
  // Requires list to succeed and returns each output line without its newline; text after the last
  // newline would be dropped.
  std::vector<std::string> ListLines() {
    RunResult r = Run({"watch", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each newline found ends a line, and start moves just past it.
    for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(r.out.substr(start, nl - start));
    }
    return lines;
  }
};

TEST_F(WatchCommandTest, AddListAndTheCleanUpRule) {
  // Starts from a config with no folders.
  EXPECT_EQ(Run({"watch", "list"}).out, "No watch folders configured.\n");
  ASSERT_EQ(Run({"watch", "add", "~/Inbox"}).status, 0);
  RunResult json = Run({"watch", "add", "/srv/calls", "--format", "json", "--mode", "formal-email", "--model", "tiny",
                        "--output-dir", "/srv/out"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(Run({"watch", "add", "/srv/notes", "--format", "json,md", "--llm", "off", "--disabled"}).status, 0);
  // Only the json folder keeps llm=true; the first has no formats, so clean-up was cleared, and
  // the third asked for off.
  EXPECT_EQ(ListLines(), (std::vector<std::string>{
                             "inbox\tInbox\tenabled=true\tsubfolders=true\tmode=(active mode)\tmodel=(default model)\t"
                             "llm=false\tformats=(none)\tout=(source folder)\t~/Inbox",
                             "calls\tcalls\tenabled=true\tsubfolders=true\tmode=formal-email\tmodel=tiny\tllm=true\t"
                             "formats=json\tout=/srv/out\t/srv/calls",
                             "notes\tnotes\tenabled=false\tsubfolders=true\tmode=(active mode)\tmodel=(default model)\t"
                             "llm=false\tformats=json,md\tout=(source folder)\t/srv/notes",
                         }));

  // A second "Inbox" gets its own id; a relative path is saved absolute.
  ASSERT_EQ(Run({"watch", "add", "rel/Inbox", "--subfolders=false"}).status, 0);
  const std::vector<std::string> lines = ListLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[3].starts_with("inbox-2\tInbox\tenabled=true\tsubfolders=false\t")) << lines[3];
  // The relative path is saved against the test process's working directory.
  EXPECT_TRUE(lines[3].ends_with("\t" + Join(fs::current_path().string(), "rel/Inbox"))) << lines[3];
}

// Each refused add must leave config.yaml byte-for-byte as it was. Flag errors exit 2; every other
// refusal exits 1.
TEST_F(WatchCommandTest, RefusedAddsLeaveTheFileAsItWas) {
  ASSERT_EQ(Run({"watch", "add", "~/Inbox"}).status, 0);
  const std::string before = testing::ReadAll(Config());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // "~/INBOX" differs from the saved "~/Inbox" only in case, yet is refused as the same path. "/"
  // yields an empty name, and the docx case checks only the "error: " prefix.
  for (const Case& c : std::vector<Case>{
           {{"watch", "add", "~/INBOX", "--name", "Other"}, 1,
            "error: watch folder path \"~/INBOX\" is assigned to both \"Inbox\" and \"Other\"\n"},
           {{"watch", "add", "/"}, 1, "error: watch folder \"watch-folder-2\" has empty name\n"},
           {{"watch", "add", "/x", "--llm", "maybe"}, 1, "error: --llm must be on or off\n"},
           {{"watch", "add", "/x", "--format", "docx"}, 1, "error: "},
           {{"watch", "add", "/x", "--nope"}, 2, "Usage of watch add:\n"},
       }) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2];
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(testing::ReadAll(Config()), before) << c.args[2];
  }
  // No config is needed here, because add prints its usage before loading one.
  RunResult usage = testing::RunTalvor({"watch", "add"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_TRUE(usage.err.starts_with("usage: talvor watch add <path> [--name <name>]")) << usage.err;
  // --help exits 0 and writes its text to stderr.
  RunResult help = Run({"watch", "add", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.starts_with("Usage of watch add:\n")) << help.err;
}

TEST_F(WatchCommandTest, SetRemoveEnableDisable) {
  ASSERT_EQ(Run({"watch", "add", "/srv/calls", "--name", "Calls", "--format", "json"}).status, 0);
  // Set with no flags still saves and leaves the listing unchanged.
  RunResult unchanged = Run({"watch", "set", "Calls"});
  EXPECT_EQ(unchanged.status, 0) << unchanged.err;
  EXPECT_EQ(ListLines()[0], "calls\tCalls\tenabled=true\tsubfolders=true\tmode=(active mode)\tmodel=(default model)\t"
                            "llm=true\tformats=json\tout=(source folder)\t/srv/calls");

  // The reference " calls " is trimmed to the id. Switching json to srt drops clean-up to false.
  ASSERT_EQ(Run({"watch", "set", " calls ", "--format", "srt", "--model", "small", "--subfolders=false"}).status, 0);
  EXPECT_EQ(ListLines()[0], "calls\tCalls\tenabled=true\tsubfolders=false\tmode=(active mode)\tmodel=small\t"
                            "llm=false\tformats=srt\tout=(source folder)\t/srv/calls");
  ASSERT_EQ(Run({"watch", "set", "Calls", "--llm", "on"}).status, 0);
  EXPECT_TRUE(Has(ListLines()[0], "\tllm=false\t")) << "srt alone cannot carry clean-up";
  // An explicit empty value counts as given and clears the model override.
  ASSERT_EQ(Run({"watch", "set", "Calls", "--model", ""}).status, 0);
  EXPECT_TRUE(Has(ListLines()[0], "\tmodel=(default model)\t"));

  // Case differs from both id and name, so the folder is not found.
  RunResult case_differs = Run({"watch", "disable", "CALLS"});
  EXPECT_EQ(case_differs.status, 1);
  EXPECT_EQ(case_differs.err, "watch folder \"CALLS\" not found\n");
  ASSERT_EQ(Run({"watch", "disable", "Calls"}).status, 0);
  EXPECT_TRUE(Has(ListLines()[0], "\tenabled=false\t"));
  ASSERT_EQ(Run({"watch", "enable", "calls"}).status, 0);
  EXPECT_TRUE(Has(ListLines()[0], "\tenabled=true\t"));

  // The reference is the first word: flags before it are not searched past.
  const std::string kept = testing::ReadAll(Config());
  // The flag comes first, so "--config" is taken as the folder reference.
  RunResult flag_first = testing::RunTalvor({"watch", "remove", "--config", Config(), "calls"});
  EXPECT_EQ(flag_first.status, 1);
  EXPECT_EQ(flag_first.err, "watch folder \"--config\" not found\n");
  // With the reference first, a mistyped flag fails parsing with status 2. The check on kept shows
  // neither failed remove wrote the file.
  RunResult typo = testing::RunTalvor({"watch", "remove", "calls", "--confg", Config()});
  EXPECT_EQ(typo.status, 2);
  EXPECT_TRUE(typo.err.ends_with("unknown flag: --confg\n")) << typo.err;
  EXPECT_EQ(testing::ReadAll(Config()), kept);
  RunResult removed = testing::RunTalvor({"watch", "remove", "calls", "--config", Config()});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "");
  EXPECT_EQ(Run({"watch", "list"}).out, "No watch folders configured.\n");

  // Each action given no reference prints its own usage line with status 1.
  for (const auto& [action, usage] : std::vector<std::pair<std::string, std::string>>{
           {"remove", "usage: talvor watch remove <name|id>\n"},
           {"enable", "usage: talvor watch enable <name|id>\n"},
           {"disable", "usage: talvor watch disable <name|id>\n"},
           {"reset", "usage: talvor watch reset <name|id>\nre-transcribes previously seen source media for the "
                     "selected watch folder\n"}}) {
    RunResult r = testing::RunTalvor({"watch", action});
    EXPECT_EQ(r.status, 1) << action;
    EXPECT_EQ(r.err, usage) << action;
  }
  RunResult none = testing::RunTalvor({"watch"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "usage: talvor watch <list|add|remove|enable|disable|set|scan|reset> ...\n"
                      "automatic background watching only runs while the menubar app is open\n");
  // Action names are case-sensitive.
  RunResult unknown = testing::RunTalvor({"watch", "Scan"});
  EXPECT_EQ(unknown.err, "unknown watch subcommand \"Scan\"\n");
}

// Adds three folders, each holding one WAV file, with "off" added disabled. It also writes a
// placeholder model and the canned answers that the scripted recogniser reads through the
// environment.
class WatchScanTest : public WatchCommandTest {
 protected:
  void SetUp() override {
    WatchCommandTest::SetUp();
    auto models = config::DefaultModelsDir();
    ASSERT_TRUE(models.ok());
    fs::create_directories(*models);
    testing::WriteAll(Join(*models, "ggml-small.bin"), "ggml");  // the scripted recogniser loads anything
    answers_ = Join(testing::TempHome(), "answers.json");
    testing::WriteAll(answers_, R"({"answers": [{"segments": [{"t0": 0, "t1": 150, "text": " Heard it."}]}]})");
    for (const char* folder : {"a", "b", "off"}) {
      const std::string dir = Join(testing::TempHome(), folder);
      fs::create_directories(dir);
      // 16000 zero samples at 16000 Hz, i.e. one second of silence.
      testing::WriteAll(Join(dir, std::string(folder) + ".wav"),
                        testing::Wav16(std::vector<int16_t>(16000, 0), 16000, 1));
      std::vector<std::string> add = {"watch", "add", dir};
      if (std::string(folder) == "off") add.push_back("--disabled");
      ASSERT_EQ(Run(add).status, 0);
    }
  }
  // --config is appended after the words so that any folder reference stays the first word.
  RunResult Scan(std::vector<std::string> words) {
    words.push_back("--config");
    words.push_back(Config());
    testing::RunOptions opts;
    opts.env = {{"TALVOR_TEST_RECOGNISER", answers_}};
    return testing::RunTalvor(words, opts);
  }
  std::string answers_;
};

TEST_F(WatchScanTest, ScanStoresEachFileOnceAndResetTranscribesAgain) {
  RunResult first = Scan({"watch", "scan"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(Stored(), 2) << "the two enabled folders, one file each";
  EXPECT_EQ(Column("SELECT processed_text FROM transcriptions WHERE id = 1"), "Heard it.");
  EXPECT_EQ(Column("SELECT ingestion_kind FROM transcriptions WHERE id = 1"), "watched_folder_scan");

  // A second scan stores nothing new. Scanning the disabled "off" folder by name stores nothing
  // and prints nothing.
  EXPECT_EQ(Scan({"watch", "scan"}).status, 0);
  EXPECT_EQ(Stored(), 2) << "a second scan finds nothing new";
  RunResult disabled = Scan({"watch", "scan", "off"});
  EXPECT_EQ(disabled.status, 0) << disabled.err;
  EXPECT_EQ(disabled.out + disabled.err, "");
  EXPECT_EQ(Stored(), 2);

  // Reset re-transcribes folder a's single file, stored as row 3 with kind watched_folder_reset.
  RunResult reset = Scan({"watch", "reset", "a"});
  EXPECT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(Stored(), 3) << "the one source of folder a, once";
  EXPECT_EQ(Column("SELECT ingestion_kind FROM transcriptions WHERE id = 3"), "watched_folder_reset");
  EXPECT_EQ(Column("SELECT source_media_path FROM transcriptions WHERE id = 3"),
            Join(Join(testing::TempHome(), "a"), "a.wav"));

  // An unknown reference exits 1 with the not-found message.
  RunResult missing = Scan({"watch", "scan", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "watch folder \"nope\" not found\n");
}

TEST_F(WatchScanTest, AHistoryThatDoesNotOpenStopsScansAndResets) {
  // Overwrites history.db with 4096 'x' bytes so that opening it fails.
  testing::WriteAll(Join(dir_, "history.db"), std::string(4096, 'x'));
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"watch", "scan"}, {"watch", "reset", "a"}}) {
    RunResult r = Scan(words);
    EXPECT_EQ(r.status, 1) << words[1];
    EXPECT_TRUE(r.err.starts_with("error: open history: ")) << r.err;
  }
}

}  // namespace
}  // namespace talvor::cli
