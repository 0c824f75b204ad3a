/*
 * Tests the shared command helpers in-process. Captured swaps a memory stream in as the error
 * stream so that printed lines can be compared exactly. StdinTerminal fixes the answer of the
 * replaceable terminal check for one scope. ConfigTest loads a config.yaml under a temporary home,
 * and each case writes its own state.json so that mode, clean-up and option resolution can be
 * checked against it. Most cases are tables that pair an input with either the expected value or
 * the exact error text.
 */
#include "cli/common.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/filepath.h"
#include "config/state.h"
#include "store/issue.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::cli {
namespace {

using Words = std::vector<std::string>;

// Captures what a helper writes to the error stream.
class Captured {
 public:
  // open_memstream grows buf_ as text is written and reports its size in len_. Both are only
  // brought up to date by a flush or a close.
  Captured() : err_(open_memstream(&buf_, &len_)) { io.err = err_; }
  // The stream is closed before the buffer is freed, because closing can still write to and
  // reallocate buf_.
  ~Captured() {
    std::fclose(err_);
    std::free(buf_);
  }
  // Flushes first so that buf_ and len_ cover everything written so far; without it, recent lines
  // could be missing.
  std::string text() {
    std::fflush(err_);
    return std::string(buf_, len_);
  }
  // Only err is redirected; in and out keep the process's standard streams.
  IO io;

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  std::FILE* err_;
};

// Installs a fixed answer for stdinIsTerminal and puts the previous function back on destruction,
// so that one table case cannot leak its terminal answer into the next.
class StdinTerminal {
 public:
  explicit StdinTerminal(bool terminal) : saved_(stdinIsTerminal) {
    stdinIsTerminal = [terminal] { return terminal; };
  }
  ~StdinTerminal() { stdinIsTerminal = saved_; }

 private:
  std::function<bool()> saved_;
};

TEST(TextInputTest, ChoiceTable) {
  struct Case {
    bool use_stdin;
    std::string file;
    Words words;
    bool terminal;
    std::string err;  // empty: no error
    bool reads_stdin = false;
  };
  // The cases show that a blank --file ("   ") counts as no file, so it can sit beside inline
  // words. An empty inline word still counts as inline text: with --stdin it is an error, and with
  // a terminal it means "don't read stdin". With no input at all, the result depends on the
  // terminal: a pipe gives true, and a terminal gives "no input provided".
  const Case cases[] = {
      {true, "", {}, true, "", true},
      {true, "", {""}, false, "--stdin cannot be combined with inline text or --file"},
      {true, "notes.txt", {}, false, "--stdin cannot be combined with inline text or --file"},
      {false, "notes.txt", {}, false, "", false},
      {false, "notes.txt", {"hi"}, false, "--file cannot be combined with inline text"},
      {false, "   ", {"hi"}, false, "", false},
      {false, "", {"hi", "there"}, false, "", false},
      {false, "", {""}, true, "", false},
      {false, "", {}, false, "", true},
      {false, " \t", {}, true, "no input provided"},
  };
  for (const Case& c : cases) {
    // The table has no case names, so the file, the word count and the stdin flag label each
    // failure.
    SCOPED_TRACE(c.file + "|" + std::to_string(c.words.size()) + (c.use_stdin ? "|stdin" : ""));
    StdinTerminal term(c.terminal);
    auto got = resolveCLITextInputUseStdin(c.use_stdin, c.file, c.words);
    if (!c.err.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.err);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.reads_stdin);
    }
  }
}

TEST(TextInputTest, DevNullCountsAsATerminalAndAPipeDoesNot) {
  // The real check looks at standard input's file type.
  int saved = dup(STDIN_FILENO);
  // The duplicate keeps the real standard input so that it can be put back at the end; otherwise
  // later tests in the process would read from the replaced descriptor.
  ASSERT_GE(saved, 0);
  FILE* null = std::fopen("/dev/null", "r");
  // The null device is a character device, so the check reports a terminal even though nothing
  // interactive is attached.
  dup2(fileno(null), STDIN_FILENO);
  EXPECT_TRUE(stdinIsTerminal());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The read end of a pipe is not a character device, so the check reports false.
  dup2(fds[0], STDIN_FILENO);
  EXPECT_FALSE(stdinIsTerminal());
  // Restores the saved descriptor before any descriptors are closed, so that standard input is
  // never left pointing at a closed pipe.
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  std::fclose(null);
}

TEST(LLMSwitchTest, OnOffAnyCaseWithBlanks) {
  struct Case {
    std::string value;
    bool def;
    int want;  // 1 on, 0 off, -1 error
  };
  // The input is trimmed before matching, so "  " becomes empty and gives the default (false here)
  // instead of an error. "o n" keeps its inner space and fails. Matching ignores case, as " ON "
  // and "\tOff\n" show.
  const Case cases[] = {
      {" ON ", false, 1}, {"off", true, 0}, {"\tOff\n", true, 0}, {"", true, 1}, {"  ", false, 0},
      {"yes", true, -1}, {"o n", true, -1}, {"true", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = ParseLLMSwitch(c.value, c.def);
    if (c.want < 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "--llm must be on or off");
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want == 1);
    }
  }
}

class ConfigTest : public ::testing::Test {
 protected:
  // Each test gets its own data folder under the temporary home, and the config.yaml sits directly
  // inside it.
  std::string Dir() { return base::filepath::Join(testing::TempHome(), "data"); }
  std::string Path() { return base::filepath::Join(Dir(), "config.yaml"); }
  std::unique_ptr<config::Manager> Load(const std::string& yaml) {
    std::filesystem::create_directories(Dir());
    // An empty yaml skips the write, so the loader itself creates the default file.
    if (!yaml.empty()) testing::WriteAll(Path(), yaml);
    // Loads through the real helper with the captured stream, so that any failure text appears in
    // the assertion message.
    auto cfg = mustLoadConfig(cap.io, Path());
    EXPECT_TRUE(cfg) << cap.text();
    return cfg;
  }
  Captured cap;
};

// "standard" comes first, so it is the fallback mode. The notes mode's name differs from its id,
// so that lookup by name can be told apart from lookup by id.
constexpr const char* kModes =
    "modes:\n"
    "  - id: standard\n"
    "    name: Standard\n"
    "  - id: email\n"
    "    name: Email\n"
    "  - id: notes\n"
    "    name: Meeting Notes\n";

TEST_F(ConfigTest, ModeFromReferenceStateOrFirst) {
  auto cfg = Load(kModes);
  ASSERT_TRUE(cfg);
  struct Case {
    std::string last_mode;  // written to state.json when not empty
    std::string ref;
    std::string want;  // id, or the error text
    bool err = false;
  };
  // A stored last mode can match by name ("Meeting Notes" gives notes). An unknown stored mode
  // ("gone") quietly falls back to the first mode, but an unknown reference is an error.
  // References are trimmed and matched in any case, and a blank reference counts as none.
  const Case cases[] = {
      {"", "", "standard"},
      {"email", "", "email"},
      {"Meeting Notes", "", "notes"},
      {"gone", "", "standard"},
      {"email", " meeting notes ", "notes"},
      {"email", "standard", "standard"},
      {"email", "nope", "mode \"nope\" not found", true},
      {"", "  ", "standard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_mode + "|" + c.ref);
    config::State st;
    st.last_mode = c.last_mode;
    // The state is rewritten for every case, empty last_mode included, so that no case sees the
    // mode stored by the one before.
    ASSERT_FALSE(config::SaveState(cfg->Dir(), st));
    auto got = resolveCLIMode(*cfg, c.ref);
    if (c.err) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.want);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->id, c.want);
    }
  }
}

// A state.json that does not parse gives the same result as having no state: the first mode and
// clean-up enabled, not an error.
TEST_F(ConfigTest, UnreadableStateIsIgnored) {
  auto cfg = Load(kModes);
  ASSERT_TRUE(cfg);
  testing::WriteAll(base::filepath::Join(cfg->Dir(), "state.json"), "{not json");
  auto mode = resolveCLIMode(*cfg, "");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->id, "standard");
  auto on = resolveCLICleanupEnabled(*cfg, "");
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
}

TEST_F(ConfigTest, CleanupSwitchFromStateAndOverride) {
  auto cfg = Load("");
  ASSERT_TRUE(cfg);
  struct Case {
    bool disabled;
    std::string llm;
    bool want;
  };
  // The stored switch applies only when --llm is empty. "on" overrides a stored disabled state,
  // and " OFF" is trimmed and matched in any case.
  for (const Case& c : {Case{false, "", true}, Case{true, "", false}, Case{true, "on", true}, Case{false, " OFF", false}}) {
    config::State st;
    st.cleanup_disabled = c.disabled;
    ASSERT_FALSE(config::SaveState(cfg->Dir(), st));
    auto got = resolveCLICleanupEnabled(*cfg, c.llm);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want) << c.disabled << " " << c.llm;
  }
  // An invalid --llm value fails the whole resolution; it does not fall back to the stored value.
  EXPECT_FALSE(resolveCLICleanupEnabled(*cfg, "yes"));
}

// Loading from a path that has no file writes the default config.yaml into that folder, and that
// primary load leaves no fallback message.
TEST_F(ConfigTest, ConfigPathMakesItsFolderTheDataDirectory) {
  auto cfg = Load("");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Dir(), Dir());
  EXPECT_TRUE(std::filesystem::exists(Path())) << "a default config.yaml is written";
  warnIfConfigFallback(cap.io, *cfg);
  EXPECT_EQ(cap.text(), "") << "a primary load warns of nothing";
}

// Unparsable yaml does not make the load fail: the manager falls back to defaults, and the warning
// helper prints its message as a single line.
TEST_F(ConfigTest, BrokenConfigPrintsTheFallbackSentence) {
  auto cfg = Load("modes: [unclosed\n  :: nonsense");
  ASSERT_TRUE(cfg);
  warnIfConfigFallback(cap.io, *cfg);
  EXPECT_EQ(cap.text(),
            "Your config.yaml is invalid and no last known good configuration was found. Talvor is using "
            "defaults. Fix the file or run `talvor config repair`.\n");
}

// The data directory cannot be created because its parent path is a regular file, so the load
// fails, returns null and prints the cause after the fixed prefix.
TEST_F(ConfigTest, LoadFailureIsReportedWithItsCause) {
  // A data directory that cannot be made: its parent is a file.
  const std::string blocker = base::filepath::Join(testing::TempHome(), "blocker");
  testing::WriteAll(blocker, "x");
  auto cfg = mustLoadConfig(cap.io, base::filepath::Join(blocker, "config.yaml"));
  EXPECT_FALSE(cfg);
  EXPECT_TRUE(cap.text().starts_with("error: load config: ")) << cap.text();
}

TEST_F(ConfigTest, ProcessingOptionsCarryTheConfigurationAndTheSwitch) {
  auto cfg = Load(std::string(kModes) + "replacements:\n  - from: teh\n    to: the\n");
  ASSERT_TRUE(cfg);
  // The real set-up is kept and put back right after the options are built, before the
  // expectations, so that later tests see the runtime's set-up.
  auto saved = resolveLLMSetup;
  resolveLLMSetup = [](const config::Manager&) {
    app::LLMSetup s;
    s.provider = "ollama";
    s.model = "llama3";
    s.default_prompt = "Clean this.";
    return s;
  };
  auto mode = resolveCLIMode(*cfg, "email");
  ASSERT_TRUE(mode);
  // With cleanup_enabled true, enable_llm is set. The mode, the global replacements and the
  // provider fields come from the config and the stubbed set-up, while the command line always
  // leaves community_mode_package off and boundary_offsets empty.
  processing::Options opts = buildCLIProcessingOptions(*cfg, true, *mode);
  resolveLLMSetup = saved;
  EXPECT_EQ(opts.mode.id, "email");
  ASSERT_EQ(opts.global_replacements.size(), 1u);
  EXPECT_EQ(opts.global_replacements[0].from, "teh");
  EXPECT_EQ(opts.llm_provider, "ollama");
  EXPECT_EQ(opts.llm_model, "llama3");
  EXPECT_EQ(opts.default_prompt, "Clean this.");
  EXPECT_TRUE(opts.enable_llm);
  EXPECT_FALSE(opts.community_mode_package);
  EXPECT_TRUE(opts.boundary_offsets.empty());
}

TEST(HistoryOpenTest, TypedIssueTextElseTheError) {
  store::Issue issue = store::NewIssue("history", "locked", "history_locked", "history is locked", "/d/history.db", 0, 0);
  // The issue is wrapped under another message. fatalHistoryOpen must find the typed issue through
  // the wrap and print its text, with the code and the db, instead of the wrapped chain.
  base::Error typed = base::Wrap(store::NewOpenError(issue, base::NewError("database is locked")), "history: open");
  {
    Captured cap;
    EXPECT_EQ(fatalHistoryOpen(cap.io, "error: open history", typed), 1);
    EXPECT_EQ(cap.text(), "error: open history: history is locked code=history_locked db=/d/history.db\n");
  }
  {
    Captured cap;
    // A plain error has no issue, so its message follows the prefix. The status is 1 either way.
    EXPECT_EQ(fatalHistoryOpen(cap.io, "history: open failed", base::NewError("disk full")), 1);
    EXPECT_EQ(cap.text(), "history: open failed: disk full\n");
  }
}

}  // namespace
}  // namespace talvor::cli
