// The mode, cleanup, replacement and config commands through the real binary; a loopback
// server with a runtime-control.json beside config.yaml stands in for a running application.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/filepath.h"
#include "cli/fake_control_app.h"
#include "config/state.h"
#include "runtimecontrol/endpoint_file.h"
#include "testing/closed_port.h"
#include "testing/files.h"
#include "testing/run_talvor.h"
#include "testing/source_path.h"
#include "testing/temp_home.h"

namespace talvor::cli {
namespace {

namespace fs = std::filesystem;
using base::filepath::Join;
using testing::ReadAll;
using testing::RunResult;
using testing::WriteAll;

// Every test gets a fresh folder. Run appends --config so that the binary treats that folder as
// its data directory, where state.json and runtime-control.json are also read. Calls to RunTalvor
// without --config check usage errors that come before any config is read.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Join(testing::TempHome(), "cfg");
    fs::create_directories(dir_);
  }
  std::string Config() { return Join(dir_, "config.yaml"); }
  RunResult Run(std::vector<std::string> args) {
    args.push_back("--config");
    args.push_back(Config());
    return testing::RunTalvor(args);
  }
  void WriteConfig(const std::string& yaml) { WriteAll(Config(), yaml); }
  // Writes runtime-control.json for the given URL. The default token is the one that the request
  // assertions compare against.
  void Endpoint(const std::string& url, const std::string& token = "tok-123") {
    ASSERT_FALSE(runtimecontrol::Save(dir_, url, token, 0));
  }
  // Returns the raw bytes of state.json, so that tests can prove a failed command left the file
  // untouched.
  std::string StateFile() { return ReadAll(Join(dir_, "state.json")); }
  std::string dir_;
};

// The email mode fills every field that mode show prints: a language, a multi-line prompt with
// quotes, two vocabulary entries and one replacement. The two notes modes have names that differ
// only in case, so the reference "notes" is ambiguous.
constexpr const char* kControlModes =
    "modes:\n"
    "  - id: standard\n"
    "    name: Standard\n"
    "  - id: email\n"
    "    name: Email\n"
    "    language: de\n"
    "    prompt: |\n"
    "      Line one.\n"
    "      Line \"two\".\n"
    "    vocabulary: [Talvor, Kolkata]\n"
    "    replacements:\n"
    "      - from: teh\n"
    "        to: the\n"
    "  - id: notes-a\n"
    "    name: Notes\n"
    "  - id: notes-b\n"
    "    name: NOTES\n";

TEST_F(CommandsTest, ModeListInANewFolderListsTheBuiltInModes) {
  RunResult r = Run({"mode", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // In an empty folder, mode list first creates config.yaml and then prints the built-in modes,
  // one per line, matching a checked-in listing.
  EXPECT_TRUE(fs::exists(Config())) << "config.yaml created in the --config folder";
  // The twelve built-in modes, no LLM provider configured.
  EXPECT_EQ(r.out, ReadAll(Join(testing::SourceDirOf(__FILE__), "testdata/builtin_modes.txt")));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);
}

TEST_F(CommandsTest, ModeActionsAndTheirErrors) {
  WriteConfig(kControlModes);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Subcommand names are case-sensitive ("LIST" is unknown), but mode references are not ("EMAIL"
  // works). " notes " is trimmed and then matches both names. A mode without a language shows
  // "global", and the prompt is printed as an escaped, quoted string.
  const Case cases[] = {
      {{"mode", "list", "extra"}, 1, "", "error: usage: talvor mode list [--config <path>]\n"},
      {{"mode", "LIST"}, 1, "", "error: unknown mode subcommand \"LIST\"\n"},
      {{"mode", "show"}, 1, "", "error: usage: talvor mode show <name|id> [--config <path>]\n"},
      {{"mode", "show", "nope"}, 1, "", "error: mode \"nope\" not found\n"},
      {{"mode", "show", " notes "}, 1, "", "error: mode \"notes\" is ambiguous\n"},
      {{"mode", "show", "Notes"}, 0, "id: notes-a\nname: Notes\nlanguage: global\ntranslate: false\nprompt: \"\"\nvocabulary: 0 entries\nreplacements: 0\n", ""},
      {{"mode", "show", "email"}, 0,
       "id: email\nname: Email\nlanguage: de\ntranslate: false\nprompt: \"Line one.\\nLine \\\"two\\\".\\n\"\n"
       "vocabulary: 2 entries\nreplacements: 1\n",
       ""},
      {{"mode", "show", "EMAIL"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.args);
    SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    EXPECT_EQ(r.status, c.status) << r.err;
    // Output is compared when the case gives any or when the command fails. "EMAIL" gives none and
    // succeeds, so only its status is checked.
    if (!c.out.empty() || c.status != 0) {
      EXPECT_EQ(r.out, c.out);
    }
    if (c.status != 0) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // Asking for help with --help ends with status 1, not 0.
  RunResult help = Run({"mode", "list", "--help"});
  EXPECT_EQ(help.status, 1);
  // Run without --config, because the missing action is caught before any config is needed.
  RunResult none = testing::RunTalvor({"mode"});
  EXPECT_EQ(none.err, "error: usage: talvor mode <list|show|current|set>\n");
  EXPECT_EQ(none.status, 1);
}

TEST_F(CommandsTest, ModeShowMatchesTheIdBeforeANameInOtherCase) {
  WriteConfig("modes:\n  - id: standard\n    name: Standard\n  - id: other\n    name: STANDARD2\n");
  // All three spellings must pick the mode whose id is "standard"; "other" is never chosen.
  for (const char* ref : {"standard", "STANDARD", "Standard"}) {
    RunResult r = Run({"mode", "show", ref});
    EXPECT_EQ(r.status, 0) << ref << r.err;
    EXPECT_TRUE(r.out.starts_with("id: standard\nname: Standard\n")) << ref;
  }
}

TEST_F(CommandsTest, AmbiguousSetLeavesStateAlone) {
  WriteConfig(kControlModes);
  config::State st;
  st.last_mode = "email";
  ASSERT_FALSE(config::SaveState(dir_, st));
  const std::string before = StateFile();
  // An ambiguous reference fails before anything is saved, so state.json stays byte for byte the
  // same.
  RunResult r = Run({"mode", "set", "notes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: mode \"notes\" is ambiguous\n");
  EXPECT_EQ(StateFile(), before);
}

TEST_F(CommandsTest, ModeSetTellsTheRunningAppAfterSavingState) {
  WriteConfig(kControlModes);
  FakeApp app;
  std::string state_at_request;
  // The handler reads state.json at the moment the request arrives, which proves the state is
  // saved before the running app is told.
  app.Answer(200, [&](const httplib::Request&) {
    state_at_request = ReadAll(Join(dir_, "state.json"));
    return R"j({"mode_id":"email","mode_name":"Email (live)"})j";
  });
  Endpoint(app.url());
  RunResult r = Run({"mode", "set", "email"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The printed name is the one the app returns, not the configured "Email".
  EXPECT_EQ(r.out, "Mode set to Email (live) (email).\n");
  EXPECT_EQ(r.err, "");
  const auto reqs = app.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/runtime/mode");
  EXPECT_EQ(reqs[0].token, "tok-123");
  EXPECT_EQ(reqs[0].body, R"({"mode_ref":"email"})");
  EXPECT_NE(state_at_request.find("\"last_mode\": \"email\""), std::string::npos) << state_at_request;
  auto st = config::LoadState(dir_);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->last_mode, "email");
  // Setting a mode also records that mode's language in the state.
  EXPECT_EQ(st->last_language, "de");
}

TEST_F(CommandsTest, ModeSetSyncFailuresWarnOrStaySilent) {
  WriteConfig(kControlModes);
  {
    FakeApp app;
    // A 500 answer is only a warning carrying the response body with its newline trimmed; the
    // status stays 0, and the output uses the locally configured name.
    app.Answer(500, [](const httplib::Request&) { return "boom\n"; });
    Endpoint(app.url());
    RunResult r = Run({"mode", "set", "Email"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "warning: mode saved but running app sync failed: boom\n");
    EXPECT_EQ(r.out, "Mode set to Email (email).\n");
  }
  // Nothing listens on the closed port, which counts as "no app running": the mode is saved with
  // no warning at all.
  testing::ClosedPort closed;
  Endpoint("http://127.0.0.1:" + std::to_string(closed.port()));
  RunResult stale = Run({"mode", "set", "standard"});
  EXPECT_EQ(stale.status, 0);
  EXPECT_EQ(stale.err, "");
  EXPECT_EQ(stale.out, "Mode set to Standard (standard).\n");
}

TEST_F(CommandsTest, ModeCurrentLiveStaleAndBroken) {
  WriteConfig(kControlModes);
  config::State st;
  st.last_mode = "email";
  ASSERT_FALSE(config::SaveState(dir_, st));
  {
    FakeApp app;
    app.Answer(200, [](const httplib::Request&) { return R"({"mode_id":"notes-a","mode_name":"Notes"})"; });
    Endpoint(app.url());
    // A live answer wins over state.json's "email" and is marked live.
    RunResult r = Run({"mode", "current"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "id: notes-a\nname: Notes\nlive: true\n");
    ASSERT_EQ(app.requests().size(), 1u);
    EXPECT_EQ(app.requests()[0].method, "GET");
  }
  testing::ClosedPort closed;
  Endpoint("http://127.0.0.1:" + std::to_string(closed.port()));
  // When no app is reachable, the mode comes from state.json and is marked not live.
  RunResult stale = Run({"mode", "current"});
  EXPECT_EQ(stale.status, 0) << stale.err;
  EXPECT_EQ(stale.out, "id: email\nname: Email\nlive: false\n");
  // An endpoint file with a blank token is an error with status 1; it is not treated as "no app
  // running".
  WriteAll(Join(dir_, "runtime-control.json"), R"({"url": "http://127.0.0.1:1", "token": " "})");
  RunResult broken = Run({"mode", "current"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "error: runtime control endpoint is incomplete\n");
}

TEST_F(CommandsTest, CleanupSwitch) {
  // Turning clean-up off writes cleanup_disabled into the state.
  RunResult off = Run({"cleanup", "off"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Cleanup disabled.\n");
  EXPECT_NE(StateFile().find("cleanup_disabled"), std::string::npos);
  // " ON " is trimmed and matched in any case. Turning clean-up back on removes the key from
  // state.json entirely.
  RunResult on = Run({"cleanup", " ON "});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out, "Cleanup enabled.\n");
  EXPECT_EQ(StateFile().find("cleanup_disabled"), std::string::npos) << StateFile();
  RunResult status = Run({"cleanup", "status"});
  EXPECT_EQ(status.out, "Cleanup enabled.\n");
  // An unknown action prints its line and the usage line without the "error:" prefix, and the
  // status is 1.
  RunResult unknown = Run({"cleanup", "maybe"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "unknown cleanup subcommand \"maybe\"\nusage: talvor cleanup <status|on|off|toggle> [--config <path>]\n");
  // An extra word prints the usage with the flag help that follows it.
  RunResult extra = Run({"cleanup", "on", "now"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_TRUE(extra.err.starts_with("usage: talvor cleanup <status|on|off|toggle> [--config <path>]\n  --config"))
      << extra.err;
  // An unknown flag gives status 2, unlike the status 1 of usage errors.
  RunResult bad = Run({"cleanup", "on", "--bogus"});
  EXPECT_EQ(bad.status, 2);
}

TEST_F(CommandsTest, CleanupWithTheRunningApp) {
  FakeApp app;
  Endpoint(app.url());
  // state.json says off, the application says on: toggle flips the application's value.
  config::State st;
  st.cleanup_disabled = true;
  ASSERT_FALSE(config::SaveState(dir_, st));
  app.Answer(200, [](const httplib::Request& req) {
    return req.method == "GET" ? std::string(R"({"enabled":true})") : std::string(R"({"enabled":false})");
  });
  RunResult status = Run({"cleanup", "status"});
  EXPECT_EQ(status.out, "Cleanup enabled. (running app)\n");
  RunResult toggle = Run({"cleanup", "toggle"});
  ASSERT_EQ(toggle.status, 0) << toggle.err;
  EXPECT_EQ(toggle.out, "Cleanup disabled.\n");
  const auto reqs = app.requests();
  // There are three requests: the GET for status, then the GET and the POST for toggle.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].method, "POST");
  EXPECT_EQ(reqs[2].path, "/runtime/cleanup");
  EXPECT_EQ(reqs[2].body, R"({"enabled":false})");
  EXPECT_EQ(reqs[2].token, "tok-123");
  auto after = config::LoadState(dir_);
  ASSERT_TRUE(after);
  // After the toggle, the state also holds the new value, "disabled".
  EXPECT_TRUE(after->cleanup_disabled);
  // From here on the app answers 502 to everything.
  app.Answer(502, [](const httplib::Request&) { return ""; });
  // Setting the switch still saves the state and only warns, with status 0.
  RunResult warn = Run({"cleanup", "on"});
  EXPECT_EQ(warn.status, 0);
  EXPECT_EQ(warn.err, "warning: cleanup state saved but running app sync failed: request failed with status 502\n");
  // Reading the status fails with status 1, because an app that answers with an error is not the
  // same as no app running.
  RunResult read_fail = Run({"cleanup", "status"});
  EXPECT_EQ(read_fail.status, 1);
  EXPECT_EQ(read_fail.err, "cleanup: request failed with status 502\n");
}

TEST_F(CommandsTest, ReplacementListAddRemove) {
  WriteConfig("replacements:\n  - from: teh\n    to: the\n    disabled: true\n"
              "modes:\n  - id: email\n    name: Email\n  - id: notes\n    name: Notes\n");
  RunResult list = Run({"replacement", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // A disabled replacement is listed with "(off)". Modes without replacements show "(none)", in
  // the config's order.
  EXPECT_EQ(list.out,
            "global:\n  1. \"teh\" -> \"the\" (off)\nmode email (Email):\n  (none)\nmode notes (Notes):\n  (none)\n");

  // Conflicting or missing targets are rejected before config.yaml is written, so its bytes stay
  // the same.
  const std::string before = ReadAll(Config());
  RunResult both = Run({"replacement", "add", "--global", "--mode", "email", "--from", "a", "--to", "b"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "error: choose either --global or --mode\n");
  EXPECT_EQ(ReadAll(Config()), before);
  RunResult neither = Run({"replacement", "add", "--from", "a"});
  EXPECT_EQ(neither.err, "error: choose one target with --global or --mode\n");

  // Adding is silent and keeps duplicates. The mode reference "EMAIL" still finds "email".
  for (int i = 0; i < 2; ++i) {
    RunResult add = Run({"replacement", "add", "--mode", "EMAIL", "--from", "gonna", "--to", "going to"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.out, "");
  }
  RunResult add3 = Run({"replacement", "add", "--mode", "email", "--from", "gonna", "--to", "will"});
  ASSERT_EQ(add3.status, 0) << add3.err;
  RunResult one = Run({"replacement", "list", "--mode", "email"});
  EXPECT_EQ(one.out,
            "mode email (Email):\n  1. \"gonna\" -> \"going to\"\n  2. \"gonna\" -> \"going to\"\n  3. \"gonna\" -> \"will\"\n");

  // When --to is given, only the entry whose from and to both match is removed.
  RunResult by_to = Run({"replacement", "remove", "--mode", "email", "--from", "gonna", "--to", "will"});
  ASSERT_EQ(by_to.status, 0) << by_to.err;
  // --from is trimmed. With only --from, a single entry of the two identical ones is removed,
  // leaving one.
  RunResult first = Run({"replacement", "remove", "--mode", "email", "--from", " gonna "});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(Run({"replacement", "list", "--mode", "email"}).out, "mode email (Email):\n  1. \"gonna\" -> \"going to\"\n");
  // After trimming, from is matched case-sensitively, so "Gonna" does not match "gonna".
  RunResult other_case = Run({"replacement", "remove", "--mode", "email", "--from", "Gonna"});
  EXPECT_EQ(other_case.status, 1);
  EXPECT_EQ(other_case.err, "error: replacement not found\n");
  RunResult no_from = Run({"replacement", "remove", "--global"});
  EXPECT_EQ(no_from.err, "error: --from is required\n");
  // Global removal also works on a disabled entry, which leaves the global list empty.
  RunResult off = Run({"replacement", "remove", "--global", "--from", "teh"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(Run({"replacement", "list", "--global"}).out, "global:\n  (none)\n");
  RunResult unknown = Run({"replacement", "rename"});
  EXPECT_EQ(unknown.err, "unknown replacement subcommand \"rename\"\n");
  EXPECT_EQ(testing::RunTalvor({"replacement"}).err, "usage: talvor replacement <list|add|remove>\n");
}

TEST_F(CommandsTest, ReplacementAddWithBlankFromIsRefusedByTheWriter) {
  const std::string before = ReadAll(Config());
  // The command accepts an empty --from. The refusal comes from the config writer, which numbers
  // entries from 1.
  RunResult r = Run({"replacement", "add", "--global", "--from", "", "--to", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: global replacement #1 has empty from value\n");
}

TEST_F(CommandsTest, ReplacementOnABrokenConfigIsRefusedAndTheFileKept) {
  const std::string broken = "modes: [unclosed\n";
  WriteConfig(broken);
  // On a config that is in fallback, the fallback warning is printed first, then the save is
  // refused. The broken file keeps its exact bytes.
  RunResult r = Run({"replacement", "add", "--global", "--from", "a", "--to", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Your config.yaml is invalid"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: config.yaml is invalid; Talvor is running with fallback settings. Fix the file "
                              "or run `talvor config repair` before saving changes\n"))
      << r.err;
  EXPECT_EQ(ReadAll(Config()), broken);
}

TEST_F(CommandsTest, ConfigRepair) {
  // A healthy file is repaired from the primary config with nothing on stderr. That load also
  // leaves config.last-good.yaml behind for the next step.
  RunResult healthy = Run({"config", "repair"});
  ASSERT_EQ(healthy.status, 0) << healthy.err;
  EXPECT_EQ(healthy.out, "Repaired " + Config() + " using primary.\n");
  EXPECT_EQ(healthy.err, "");

  WriteConfig("modes: [unclosed\n");  // a last-good copy exists from the healthy load
  // With the file broken, repair backs up the invalid copy under a config.invalid- name and
  // restores from the last-good file.
  RunResult last_good = Run({"config", "repair"});
  ASSERT_EQ(last_good.status, 0) << last_good.err;
  EXPECT_TRUE(last_good.err.find("Backed up invalid config to " + Join(dir_, "config.invalid-")) != std::string::npos)
      << last_good.err;
  EXPECT_EQ(last_good.out, "Repaired " + Config() + " using " + Join(dir_, "config.last-good.yaml") + ".\n");

  // Without a last-good file, repair falls back to the defaults.
  fs::remove(Join(dir_, "config.last-good.yaml"));
  WriteConfig("modes: [unclosed\n");
  RunResult defaults = Run({"config", "repair"});
  ASSERT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_EQ(defaults.out, "Repaired " + Config() + " using defaults.\n");

  // The repair action is case-sensitive: "Repair" prints usage with status 1.
  RunResult wrong = testing::RunTalvor({"config", "Repair"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "usage: talvor config repair [--config <path>]\n");
}

}  // namespace
}  // namespace talvor::cli
