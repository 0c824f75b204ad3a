/*
 * Tests the client installer: word normalization and target resolution, home-path expansion,
 * choice between candidate config paths, and the executable path written into entries. The full
 * run goes through installClientsWith against a temporary home, with a FakeRunner standing in for
 * the claude CLI. The tests therefore see both the printed report and each process invocation.
 * Reports are compared as whole text, so the order of clients and the Skipped section are part of
 * what is checked.
 */
#include "mcp/install.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/filepath.h"
#include "base/strings.h"
#include "testing/fake_runner.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::mcp {
namespace {

namespace fp = base::filepath;

// Reduces targets to their IDs so whole lists compare in order with EXPECT_EQ.
std::vector<std::string> Ids(const std::vector<installTarget>& targets) {
  std::vector<std::string> ids;
  for (const installTarget& t : targets) ids.push_back(t.ID);
  return ids;
}

// Every supported ID in the order resolveInstallTargets returns them for no words or for all.
const std::vector<std::string> kAll = {"claude", "claude-code", "cursor", "windsurf", "codex"};

TEST(NormalizeInstallTarget, Words) {
  // Case is folded, surrounding whitespace trimmed and underscores treated like hyphens, and
  // Desktop forms map to claude; an unsupported word such as VSCode is only lower-cased, and the
  // empty word stays empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"claude", "claude"},          {" Claude_Desktop ", "claude"},
      {"CLAUDE-DESKTOP", "claude"},  {"ClaudeCode", "claude-code"},
      {"claude-code", "claude-code"}, {"Cursor", "cursor"},
      {"\tALL\n", "all"},            {"VSCode ", "vscode"},
      {"", ""},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(normalizeInstallTarget(word), want) << word;
}

TEST(ResolveInstallTargets, Words) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;
  };
  // Duplicates after normalization are dropped and first order kept; no words, a lone blank word,
  // or reaching all yields every target.
  const std::vector<Case> cases = {
      {{}, kAll},
      {{"Claude_Desktop"}, {"claude"}},
      {{"cursor", "cursor"}, {"cursor"}},
      {{"codex", "claude", "Codex"}, {"codex", "claude"}},
      {{"cursor", "all", "vscode"}, kAll},  // words after "all" are not looked at
      {{" "}, kAll},
  };
  for (const Case& c : cases) {
    auto got = resolveInstallTargets(c.words);
    ASSERT_TRUE(got.ok()) << base::Join(c.words, ",") << ": " << got.error().message();
    EXPECT_EQ(Ids(*got), c.want) << base::Join(c.words, ",");
  }
}

TEST(ResolveInstallTargets, UnknownWordFailsEvenBeforeAll) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"vscode"}, std::vector<std::string>{"cursor", "vscode", "all"}}) {
    // Every word is validated before all takes effect, so an unsupported word before all still
    // fails; the message lists the supported IDs in kAll order.
    auto got = resolveInstallTargets(words);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "unsupported client \"vscode\" (supported: claude, claude-code, cursor, windsurf, "
              "codex)");
  }
  // The unknown word is quoted as typed, with its leading space and escaped inner quote, not in
  // normalized form.
  auto typed = resolveInstallTargets(std::vector<std::string>{" VS\"Code"});
  ASSERT_FALSE(typed.ok());
  EXPECT_TRUE(base::HasPrefix(typed.error().message(), "unsupported client \" VS\\\"Code\" ("));
}

TEST(ExpandHomePath, Forms) {
  // Only ~ alone or a leading ~/ is expanded, and the result is cleaned of .. and doubled slashes;
  // ~user and a ~ inside a relative path are left as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"~", "/home/u"},
      {"~/.cursor/mcp.json", "/home/u/.cursor/mcp.json"},
      {"~/a/../b//c.json", "/home/u/b/c.json"},
      {"~user/x", "~user/x"},
      {"/etc/x", "/etc/x"},
      {"rel/~/x", "rel/~/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(expandHomePath(in, "/home/u"), want) << in;
}

TEST(ChooseInstallPath, WindsurfCandidates) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;   // made under HOME first
    std::vector<std::string> files;  // likewise
    std::string want;                // relative to HOME
  };
  // An existing file wins even over a candidate whose directory exists; otherwise the first
  // candidate whose own directory exists is taken, and with none of them present, the first
  // candidate.
  const std::vector<Case> cases = {
      {"neither directory", {}, {}, ".codeium/windsurf/mcp_config.json"},
      {"windsurf directory", {".codeium", ".codeium/windsurf"}, {}, ".codeium/windsurf/mcp_config.json"},
      {"only .codeium", {".codeium"}, {}, ".codeium/mcp_config.json"},
      {"second file exists", {".codeium", ".codeium/windsurf"}, {".codeium/mcp_config.json"},
       ".codeium/mcp_config.json"},
  };
  const std::vector<std::string> candidates = {"~/.codeium/windsurf/mcp_config.json",
                                               "~/.codeium/mcp_config.json"};
  for (const Case& c : cases) {
    // Each case gets its own home, named after the case, under the temporary home.
    const std::string home = fp::Join(testing::TempHome(), c.name);
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    for (const std::string& d : c.dirs) ASSERT_EQ(::mkdir(fp::Join(home, d).c_str(), 0755), 0);
    for (const std::string& f : c.files) testing::WriteAll(fp::Join(home, f), "{}");
    auto got = chooseInstallPath(candidates, home);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(*got, fp::Join(home, c.want)) << c.name;
  }
  // An empty candidate list is an error rather than an empty path.
  auto none = chooseInstallPath({}, "/home/u");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "no candidate paths configured");
}

TEST(InstallCommand, ExecutablePathForms) {
  // Absolute paths are kept exactly as reported, even with .., while relative ones are joined to
  // the working directory and cleaned.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/bin/talvor", "/opt/bin/talvor"},
      {"/opt/bin/../bin/talvor", "/opt/bin/../bin/talvor"},  // taken as reported
      {"./talvor", "/work/dir/talvor"},
      {"bin/talvor", "/work/dir/bin/talvor"},
  };
  for (const auto& [reported, want] : cases) {
    auto got = installCommandFrom(reported, "/work/dir");
    ASSERT_TRUE(got.ok()) << reported;
    EXPECT_EQ(got->command, want);
    EXPECT_EQ(got->args, std::vector<std::string>{"mcp"});
  }
  // An empty reported path means the executable could not be found.
  auto none = installCommandFrom("", "/work/dir");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "resolve executable path: cannot find executable path");

  // Without arguments the spec comes from the running test binary, so its base name is the test
  // executable's.
  auto self = installCommandSpec();
  ASSERT_TRUE(self.ok());
  EXPECT_TRUE(fp::IsAbs(self->command));
  EXPECT_EQ(fp::Base(self->command), "mcp.test");
}

TEST(LooksLikeExistingMCPEntry, Texts) {
  // Matching ignores case and surrounding whitespace, and either already exists or already
  // configured counts.
  EXPECT_TRUE(looksLikeExistingMCPEntry("MCP server talvor Already Exists in user config"));
  EXPECT_TRUE(looksLikeExistingMCPEntry("  talvor is already configured\n"));
  EXPECT_FALSE(looksLikeExistingMCPEntry("permission denied"));
  EXPECT_FALSE(looksLikeExistingMCPEntry(""));
}

// The whole run against a temporary HOME, with the claude tool faked.
class InstallRun : public ::testing::Test {
 protected:
  // Clears out first so a test sees only this run's report; every run writes the fixed command
  // /opt/Talvor/talvor with the argument mcp.
  base::Error Run(std::vector<std::string> words) {
    out.clear();
    installEnv env{.home = home, .command = {"/opt/Talvor/talvor", {"mcp"}}, .runner = runner.get()};
    return installClientsWith(words, env, out);
  }
  void WithClaude() { runner->AddExecutable("claude", "/usr/local/bin/claude"); }
  // Answers `mcp get` and `mcp add` as given.
  void Answer(proc::Completion get, proc::Completion add) {
    // Calls whose second argument is get receive get's completion; every other call, add included,
    // receives add's.
    runner->SetHandler([get, add](const proc::Invocation& inv) {
      return inv.args.at(1) == "get" ? get : add;
    });
  }
  std::string P(const std::string& rel) const { return fp::Join(home, rel); }

  std::string home = testing::TempHome();
  std::unique_ptr<testing::FakeRunner> runner = std::make_unique<testing::FakeRunner>();
  std::string out;
};

TEST_F(InstallRun, NoWordsConfiguresEveryFileClientAndSkipsClaudeCode) {
  ASSERT_FALSE(Run({}));
  // With no words every file-based client is written, while Claude Code, lacking the claude CLI,
  // is only listed under Skipped and the run still succeeds.
  EXPECT_EQ(out,
            "Talvor MCP server added to:\n"
            "Claude Desktop:\n  " + P("Library/Application Support/Claude/claude_desktop_config.json") + "\n"
            "Cursor:\n  " + P(".cursor/mcp.json") + "\n"
            "Windsurf:\n  " + P(".codeium/windsurf/mcp_config.json") + "\n"
            "Codex:\n  " + P(".codex/config.toml") + "\n"
            "\n"
            "Skipped:\n"
            "Claude Code:\n  claude CLI not found in PATH\n"
            "\n"
            "Restart the affected client(s) to apply.\n");
  // Every parent directory created on the way is 0755 and every written file 0644.
  for (const char* dir : {".cursor", ".codeium", ".codeium/windsurf", ".codex", "Library",
                          "Library/Application Support", "Library/Application Support/Claude"}) {
    EXPECT_EQ(testing::ModeOf(P(dir)), 0755u) << dir;
  }
  for (const char* file : {".cursor/mcp.json", ".codeium/windsurf/mcp_config.json",
                           ".codex/config.toml",
                           "Library/Application Support/Claude/claude_desktop_config.json"}) {
    EXPECT_EQ(testing::ModeOf(P(file)), 0644u) << file;
  }
  EXPECT_EQ(testing::ReadAll(P(".codex/config.toml")),
            "[mcp_servers.talvor]\ncommand = \"/opt/Talvor/talvor\"\nargs = [\"mcp\"]\n");
  // A missing claude CLI is detected by the PATH lookup, so no process is run at all.
  EXPECT_TRUE(runner->calls().empty());
}

TEST_F(InstallRun, AllWithoutClaudeStopsAtClaudeCode) {
  base::Error err = Run({"all"});
  // Naming all turns the missing CLI into an error instead of a skip; Claude Desktop, ahead of
  // Claude Code, is already on disk, Cursor after it is not, and nothing is printed.
  EXPECT_EQ(err.message(), "Claude Code: claude CLI not found in PATH");
  EXPECT_EQ(out, "");
  EXPECT_NE(testing::ModeOf(P("Library/Application Support/Claude/claude_desktop_config.json")), 0u);
  EXPECT_EQ(testing::ModeOf(P(".cursor")), 0u);
}

TEST_F(InstallRun, NamedClientsOnce) {
  ASSERT_FALSE(Run({"cursor", "Cursor"}));
  EXPECT_EQ(out, "Talvor MCP server added to:\nCursor:\n  " + P(".cursor/mcp.json") +
                     "\n\nRestart the affected client(s) to apply.\n");
  // Only .cursor appears in the home, so no other client was touched.
  EXPECT_EQ(testing::ListDir(home), std::vector<std::string>{".cursor"});
}

TEST_F(InstallRun, FailingTargetNamesItsClient) {
  ASSERT_EQ(::mkdir(P(".cursor").c_str(), 0755), 0);
  testing::WriteAll(P(".cursor/mcp.json"), "{oops");
  base::Error err = Run({"claude", "cursor", "codex"});
  // The first failing target stops the run and its error is prefixed with the client's display
  // name; codex, after it, is never written and the broken file keeps its text.
  EXPECT_TRUE(base::HasPrefix(err.message(), "Cursor: parse JSON config " + P(".cursor/mcp.json") +
                                                 ": invalid character 'o'"))
      << err.message();
  EXPECT_EQ(out, "");
  EXPECT_EQ(testing::ReadAll(P(".cursor/mcp.json")), "{oops");
  EXPECT_EQ(testing::ModeOf(P(".codex")), 0u);
}

TEST_F(InstallRun, NothingButSkipsFailsAfterPrintingThem) {
  std::vector<installTarget> only;
  for (const installTarget& t : supportedInstallTargets()) {
    if (t.ID == "claude-code") only.push_back(t);
  }
  installEnv env{.home = home, .command = {"/opt/Talvor/talvor", {"mcp"}}, .runner = runner.get()};
  // With named false the missing CLI is a skip; when every target is skipped, the Skipped report
  // is still printed and the run fails.
  base::Error err = installInto(only, /*named=*/false, env, out);
  EXPECT_EQ(err.message(), "no client configuration was updated");
  EXPECT_EQ(out, "Skipped:\nClaude Code:\n  claude CLI not found in PATH\n");
}

TEST_F(InstallRun, ClaudeCodeCases) {
  // The two command lines run in order: look up the user entry, then add it with user scope and
  // the executable after --.
  const std::vector<std::string> kGet = {"claude", "mcp", "get", "talvor"};
  const std::vector<std::string> kAdd = {"claude", "mcp",    "add", "--scope", "user",
                                         "talvor", "--", "/opt/Talvor/talvor", "mcp"};
  const std::string kExisting = "existing user-scope MCP entry detected; left unchanged";
  struct Case {
    const char* name;
    proc::Completion get, add;
    std::string detail;  // empty: the run fails with `error`
    std::string error;
    std::vector<std::vector<std::string>> argv;
  };
  const base::Error exit1 = base::NewError("exit status 1");
  // get output that is not blank means the entry exists and add is not run, while blank output or
  // a failing get leads to add; an add whose output says the entry exists counts as success,
  // otherwise its trimmed output, or the exit error when blank, becomes the message.
  const std::vector<Case> cases = {
      {"get shows the entry", {"talvor:\n  Scope: User\n", "", {}}, {}, kExisting, "", {kGet}},
      {"get prints only blanks", {" \n", "", {}}, {}, "user scope via claude CLI", "", {kGet, kAdd}},
      {"add succeeds", {"No MCP server found", "", exit1}, {}, "user scope via claude CLI", "",
       {kGet, kAdd}},
      {"add says it exists", {"", "", exit1},
       {"MCP server talvor already exists in user config\n", "", exit1}, kExisting, "", {kGet, kAdd}},
      {"add fails silently", {"", "", exit1}, {" \n", "", exit1}, "", "Claude Code: exit status 1",
       {kGet, kAdd}},
      {"add fails with output", {"", "", exit1}, {"\n  Error: bad scope  \n", "", exit1}, "",
       "Claude Code: Error: bad scope", {kGet, kAdd}},
  };
  for (const Case& c : cases) {
    // A fresh runner per case so calls() holds only this case's invocations.
    runner = std::make_unique<testing::FakeRunner>();
    WithClaude();
    Answer(c.get, c.add);
    base::Error err = Run({"claude-code"});
    if (c.detail.empty()) {
      EXPECT_EQ(err.message(), c.error) << c.name;
      EXPECT_EQ(out, "") << c.name;
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
      EXPECT_EQ(out, "Talvor MCP server added to:\nClaude Code:\n  " + c.detail +
                         "\n\nRestart the affected client(s) to apply.\n")
          << c.name;
    }
    std::vector<std::vector<std::string>> argv;
    for (const auto& call : runner->calls()) {
      argv.push_back(call.argv);
      // Every invocation uses the combined capture mode.
      EXPECT_EQ(call.capture, proc::Capture::kCombined) << c.name;
    }
    EXPECT_EQ(argv, c.argv) << c.name;
  }
}

}  // namespace
}  // namespace talvor::mcp
