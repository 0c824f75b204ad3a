/*
 * Drives dispatch directly with a small table of recording entries and in-memory streams. For each
 * word list it checks the status, both streams, and which entry got which arguments. The app
 * callback records the config path and returns 5, so a run of the app is visible. Entries record
 * into the global entry_calls, which runDispatch clears before each call. Two further tests cover
 * the no-word path in a temporary home: a legacy config moved into the data directory, and storage
 * that cannot be prepared.
 */
#include "cli/entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/help.h"
#include "testing/files.h"
#include "testing/memory_stream.h"
#include "testing/temp_home.h"

namespace talvor::cli {
namespace {

// What the table's entries were called with. Entries are plain functions, so they record here.
struct EntryCall {
  std::string word;
  std::vector<std::string> args;
};
std::vector<EntryCall> entry_calls;

// The status is a template parameter so the test can check that an entry's return value reaches
// dispatch's caller; the table uses 7.
template <int Status>
int recordWatch(const std::vector<std::string>& args) {
  entry_calls.push_back({"watch", args});
  return Status;
}
int recordMcp(const std::vector<std::string>& args) {
  entry_calls.push_back({"mcp", args});
  return 0;
}

// semantic has a null entry, which dispatch reports as not available in this build.
const Subcommand kEntryTable[] = {
    {"mcp", recordMcp},
    {"watch", recordWatch<7>},
    {"semantic", nullptr},
};

struct Dispatched {
  int status = -1;
  std::string out, err;
  std::vector<std::string> app_paths;
};

Dispatched runDispatch(const std::vector<std::string>& words) {
  entry_calls.clear();
  talvor::testing::MemoryStream out, err;
  // Standard input is the real one, while both outputs go to memory so their text can be compared.
  IO io{stdin, out.file(), err.file()};
  Dispatched d;
  d.status = dispatch(kEntryTable, words, io, "0.15.2", [&](const std::string& path) {
    d.app_paths.push_back(path);
    return 5;
  });
  d.out = out.text();
  d.err = err.text();
  return d;
}

// Words after help or version are ignored. An entry gets every word after its own, including "-h",
// which dispatch does not treat as help in that position.
TEST(EntryDispatchTest, Table) {
  const std::string unknown_tail = "\"\n\n" + helpText();
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out, err;
    std::vector<std::string> entry;  // the entry's word, then the arguments it got
  } cases[] = {
      {{"help"}, 0, helpText(), "", {}},
      {{"-h", "x"}, 0, helpText(), "", {}},
      {{"--help"}, 0, helpText(), "", {}},
      {{"version"}, 0, "0.15.2\n", "", {}},
      {{"-version"}, 0, "0.15.2\n", "", {}},
      {{"--version", "x"}, 0, "0.15.2\n", "", {}},
      {{"HELP"}, 1, "", "unknown subcommand \"HELP" + unknown_tail, {}},
      {{"-config", "x"}, 1, "", "unknown subcommand \"-config" + unknown_tail, {}},
      {{"Watch"}, 1, "", "unknown subcommand \"Watch" + unknown_tail, {}},
      {{"wa\tch"}, 1, "", "unknown subcommand \"wa\\tch" + unknown_tail, {}},
      {{"watch", "add", "--format", "srt", "-h"}, 7, "", "", {"watch", "add", "--format", "srt", "-h"}},
      {{"watch"}, 7, "", "", {"watch"}},
      {{"mcp", "--install", "all"}, 0, "", "", {"mcp", "--install", "all"}},
      {{"semantic", "status"}, 1, "", "talvor semantic: not available in this build\n", {}},
  };
  for (const auto& c : cases) {
    const std::string name = c.words[0];
    const Dispatched d = runDispatch(c.words);
    EXPECT_EQ(d.status, c.status) << name;
    EXPECT_EQ(d.out, c.out) << name;
    EXPECT_EQ(d.err, c.err) << name;
    // Every case has a word, so the app callback must never run.
    EXPECT_TRUE(d.app_paths.empty()) << name;
    if (c.entry.empty()) {
      EXPECT_TRUE(entry_calls.empty()) << name;
      continue;
    }
    ASSERT_EQ(entry_calls.size(), 1u) << name;
    EXPECT_EQ(entry_calls[0].word, c.entry[0]) << name;
    EXPECT_EQ(entry_calls[0].args, std::vector<std::string>(c.entry.begin() + 1, c.entry.end()))
        << name;
  }
}

// The app receives the path in the new data directory, and the legacy file's content arrives there
// unchanged.
TEST(EntryDispatchTest, NoWordRunsTheAppOnThePreparedDefaultConfig) {
  // A settings file in the legacy folder is moved into the data directory first.
  const std::string home = talvor::testing::TempHome();
  std::filesystem::create_directories(home + "/.config/talvor");
  talvor::testing::WriteAll(home + "/.config/talvor/config.yaml", "language: en\n");
  const Dispatched d = runDispatch({});
  EXPECT_EQ(d.status, 5);
  const std::string dir = home + "/Library/Application Support/Talvor";
  EXPECT_EQ(d.app_paths, std::vector<std::string>{dir + "/config.yaml"});
  EXPECT_EQ(talvor::testing::ReadAll(dir + "/config.yaml"), "language: en\n");
  EXPECT_EQ(d.out + d.err, "");
  EXPECT_TRUE(entry_calls.empty());
}

TEST(EntryDispatchTest, StorageThatCannotBePreparedEndsBeforeTheApp) {
  // Legacy files to move, and a file where the data directory's parent must be (permissions
  // would not stop root).
  const std::string home = talvor::testing::TempHome();
  std::filesystem::create_directories(home + "/.config/talvor");
  talvor::testing::WriteAll(home + "/.config/talvor/config.yaml", "language: en\n");
  talvor::testing::WriteAll(home + "/Library", "not a directory");
  const Dispatched d = runDispatch({});
  EXPECT_EQ(d.status, 1);
  EXPECT_TRUE(d.app_paths.empty());
  EXPECT_TRUE(d.err.starts_with("error: cannot prepare app storage: ")) << d.err;
  // The first newline is the last character, so the message is exactly one line.
  EXPECT_EQ(d.err.find('\n'), d.err.size() - 1) << d.err;  // one line
  EXPECT_EQ(d.out, "");
}

}  // namespace
}  // namespace talvor::cli
