/*
 * Exercises the settings and runtime control routes end to end through the RoutesTest fixture:
 * Start brings the server up, Call sends one request and JSONOf parses its reply. State reads
 * state.json back from the manager's directory. Tests cover damaged state files, which must either
 * still answer or fail without writing. They also cover the choice between stored and runtime
 * clean-up flags, the mapping of runtime errors to status codes, hotkey capture, and two threads
 * changing different members of state.json at once.
 */
#include "ui/config_routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/error.h"
#include "base/strings.h"
#include "config/state.h"
#include "runtimecontrol/errors.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "ui/routes_fixture.h"

namespace talvor::ui {
namespace {

using routetest::RoutesTest;
using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

class ConfigRoutesTest : public RoutesTest {
 protected:
  std::string StatePath() const { return manager_->Dir() + "/state.json"; }
  // Records a test failure rather than stopping, then returns a default State so the later
  // assertions still run.
  config::State State() const {
    auto st = config::LoadState(manager_->Dir());
    EXPECT_TRUE(st.ok()) << st.error().message();
    return st.ok() ? *st : config::State{};
  }
};

// The broken file makes LoadState fail. The handler logs that and answers 200 with defaults, so
// preferences come back as an empty object and clean-up as enabled.
TEST_F(ConfigRoutesTest, GetConfigWithADamagedStateStillAnswers) {
  Start();
  WriteAll(StatePath(), "{not json");
  talvor::testing::LogCapture log;
  auto got = Call("GET", "/config");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(got.Header("Content-Type"), "application/json");
  const auto v = JSONOf(got);
  EXPECT_EQ(v["ui_preferences"], base::json::Value::object());
  EXPECT_EQ(v["cleanup_enabled"], true);
  EXPECT_TRUE(v["transcribe_capabilities"]["ffmpeg_available"].is_boolean());
  EXPECT_EQ(v["config"]["model"], manager_->WebConfig().model);
  // Keys are compared in the order the reply lists them, so this list must follow the order in
  // which handleGetConfig adds them.
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "community_rule_packages",
                                            "community_mode_packages", "community_assets_status",
                                            "cleanup_enabled", "transcribe_capabilities",
                                            "ui_preferences"}));
  bool logged = false;
  for (const std::string& line : log.lines()) {
    logged = logged || line.find("ui: GET /config state: ") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// The first answer comes from the stored cleanup_disabled. After SetCleanupStateFuncs, the
// getter's true overrides the file, which still says disabled.
TEST_F(ConfigRoutesTest, GetConfigTakesTheCleanupFlagFromTheRuntimeWhenInstalled) {
  Start();
  WriteAll(StatePath(), R"({"cleanup_disabled": true, "settings_ui": {"theme": "dark"}})");
  auto v = JSONOf(Call("GET", "/config"));
  EXPECT_EQ(v["cleanup_enabled"], false);
  EXPECT_EQ(v["ui_preferences"]["theme"], "dark");
  server_->SetCleanupStateFuncs([] { return true; }, [](bool) { return base::Error(); });
  EXPECT_EQ(JSONOf(Call("GET", "/config"))["cleanup_enabled"], true);
}

// A valid change answers 204 with an empty body. An invalid hud_layout is refused by
// WriteWebConfig with 500 and leaves the config file byte for byte unchanged. An unknown field is
// refused earlier, by decoding, with 400.
TEST_F(ConfigRoutesTest, PostConfigSavesAndAnInvalidDocumentChangesNothing) {
  Start();
  auto doc = config::ToJSON(manager_->WebConfig());
  doc["prompt"] = "Tidy it up.";
  auto saved = Call("POST", "/config", base::json::Marshal(doc).value());
  ASSERT_EQ(saved.status, 204) << saved.body;
  EXPECT_EQ(saved.body, "");
  EXPECT_EQ(base::TrimSpace(manager_->WebConfig().prompt), "Tidy it up.");

  const std::string before = ReadAll(config_path_);
  doc["hud_layout"] = "sideways";
  auto refused = Call("POST", "/config", base::json::Marshal(doc).value());
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "hud layout must be full or compact\n");
  EXPECT_EQ(ReadAll(config_path_), before);

  auto unknown = Call("POST", "/config", R"({"no_such_setting": 1})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "invalid JSON: json: unknown field \"no_such_setting\"\n");
}

TEST_F(ConfigRoutesTest, PreferencesReplaceThePageStateAndKeepTheRest) {
  Start();
  WriteAll(StatePath(), R"({"last_mode": "notes", "last_language": "de", "cleanup_disabled": true,
                            "settings_ui": {"theme": "dark", "sidebar_collapsed": true}})");
  auto set = Call("POST", "/ui/preferences",
                  R"({"theme":"light","dashboard_metrics":["words","<b>"]})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.body,
            "{\"ui_preferences\":{\"theme\":\"light\",\"dashboard_metrics\":[\"words\","
            "\"\\u003cb\\u003e\"]}}\n");
  EXPECT_EQ(State().settings_ui.dashboard_metrics, (std::vector<std::string>{"words", "<b>"}));
  EXPECT_FALSE(State().settings_ui.sidebar_collapsed);

  auto cleared = Call("POST", "/ui/preferences", "{}");
  ASSERT_EQ(cleared.status, 200);
  EXPECT_EQ(cleared.body, "{\"ui_preferences\":{}}\n");
  const config::State st = State();
  EXPECT_EQ(st.settings_ui.theme, "");
  EXPECT_TRUE(st.settings_ui.dashboard_metrics.empty());
  EXPECT_EQ(st.last_mode, "notes");
  EXPECT_EQ(st.last_language, "de");
  EXPECT_TRUE(st.cleanup_disabled);

  auto unknown = Call("POST", "/ui/preferences", R"({"font":"big"})");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "invalid JSON: json: unknown field \"font\"\n");
}

// Loading fails before the change runs, so nothing is saved and the damaged bytes remain on disk.
TEST_F(ConfigRoutesTest, PreferencesOverADamagedStateFailWithoutWriting) {
  Start();
  WriteAll(StatePath(), "{broken");
  auto got = Call("POST", "/ui/preferences", R"({"theme":"dark"})");
  EXPECT_EQ(got.status, 500);
  EXPECT_EQ(ReadAll(StatePath()), "{broken");
}

// Without callbacks the switch writes cleanup_disabled. Once they are installed, the reply echoes
// the getter, not the request: with flag true it says enabled, then with flag false it says
// disabled although enabled was asked. The setter failing on false gives 500 with its text, and
// the file keeps the first call's value.
TEST_F(ConfigRoutesTest, TheCleanupSwitchWritesStateOrAsksTheRuntime) {
  Start();
  auto off = Call("POST", "/llm/cleanup", R"({"enabled":false})");
  ASSERT_EQ(off.status, 200) << off.body;
  EXPECT_EQ(off.body, "{\"enabled\":false}\n");
  EXPECT_TRUE(State().cleanup_disabled);

  std::vector<bool> sets;
  bool flag = true;
  server_->SetCleanupStateFuncs([&] { return flag; },
                                [&](bool on) {
                                  sets.push_back(on);
                                  return on ? base::Error() : base::NewError("state locked");
                                });
  // The runtime's own flag is the answer, not the request.
  auto on = Call("POST", "/llm/cleanup", R"({"enabled":true})");
  EXPECT_EQ(on.body, "{\"enabled\":true}\n");
  flag = false;
  EXPECT_EQ(Call("POST", "/llm/cleanup", R"({"enabled":true})").body, "{\"enabled\":false}\n");
  auto failed = Call("POST", "/llm/cleanup", R"({"enabled":false})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "state locked\n");
  EXPECT_EQ(sets, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(State().cleanup_disabled);  // the runtime owns the flag now
}

// Each POST body is not JSON, yet the answer is 503 rather than 400, which shows the missing
// callback is checked before decoding.
TEST_F(ConfigRoutesTest, ControlRoutesWithoutCallbacksAnswerBeforeReadingTheBody) {
  Start();
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/runtime/dictation"},
           {"POST", "/runtime/dictation"},
           {"GET", "/runtime/mode"},
           {"POST", "/runtime/mode"},
           {"GET", "/runtime/cleanup"},
           {"POST", "/runtime/cleanup"}}) {
    SCOPED_TRACE(method + " " + path);
    auto got = Call(method, path, method == "POST" ? "not json" : "");
    EXPECT_EQ(got.status, 503);
    EXPECT_EQ(got.body, "runtime control unavailable\n");
  }
}

TEST_F(ConfigRoutesTest, DictationRequestsAreCheckedThenHandedOnAsSent) {
  Start();
  std::mutex mu;
  std::vector<runtimecontrol::DictationRequest> seen;
  base::Error next;
  server_->SetDictationControlFunc(
      [&](const runtimecontrol::DictationRequest& req)
          -> base::Result<runtimecontrol::DictationStatus> {
        std::lock_guard g(mu);
        seen.push_back(req);
        if (next) return next;
        return runtimecontrol::DictationStatus{.state = "recording",
                                               .capture_mode = "quick_capture"};
      });
  // fails_with is the error the fake runtime returns next; an empty Error lets it succeed with a
  // recording status.
  struct Case {
    std::string body;
    base::Error fails_with;
    int status;
    std::string answer;
  };
  const base::Error wrapped_unavailable =
      base::Wrap(runtimecontrol::kErrControlUnavailable, "runtime: event loop busy");
  // The first six bodies fail the action, mode or field checks and never reach the runtime; the
  // other six do, which is why seen ends with six requests. Wrapped errors still map to 409 or
  // 503, and the reply keeps the wrapped prefix.
  for (const Case& c : std::vector<Case>{
           {R"({"action":"Start"})", {}, 400, "invalid action\n"},
           {R"({"action":" start"})", {}, 400, "invalid action\n"},
           {R"({"action":"status"})", {}, 400, "invalid action\n"},
           {R"({"action":"start","llm_mode":" Maybe "})", {}, 400,
            "invalid llm mode \" Maybe \"\n"},
           {R"({"action":"start","capture_mode":"memo"})", {}, 400,
            "invalid capture mode \"memo\"\n"},
           {R"({"action":"start","bogus":1})", {}, 400,
            "invalid JSON: json: unknown field \"bogus\"\n"},
           {R"({"action":"start","capture_mode":" Quick_Capture ","llm_mode":"ON"})", {}, 200,
            "{\"state\":\"recording\",\"capture_mode\":\"quick_capture\"}\n"},
           {R"({"action":"start"})", runtimecontrol::kErrDictationAlreadyRecording, 409,
            "dictation is already recording\n"},
           {R"({"action":"stop"})", runtimecontrol::kErrDictationNotRecording, 409,
            "dictation is not recording\n"},
           {R"({"action":"stop"})",
            base::Wrap(runtimecontrol::kErrDictationStillProcessing, "runtime"), 409,
            "runtime: dictation is still processing\n"},
           {R"({"action":"start"})", wrapped_unavailable, 503,
            "runtime: event loop busy: runtime control unavailable\n"},
           {R"({"action":"start"})", base::NewError("microphone gone"), 500,
            "microphone gone\n"},
       }) {
    SCOPED_TRACE(c.body);
    {
      std::lock_guard g(mu);
      next = c.fails_with;
    }
    auto got = Call("POST", "/runtime/dictation", c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.answer);
  }
  // Only the valid requests reached the runtime, the accepted one exactly as sent.
  std::lock_guard g(mu);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], (runtimecontrol::DictationRequest{.action = "start",
                                                       .mode_ref = "",
                                                       .llm_mode = "ON",
                                                       .capture_mode = " Quick_Capture "}));
}

TEST_F(ConfigRoutesTest, DictationStatusAsksWithTheStatusAction) {
  Start();
  std::string action;
  server_->SetDictationControlFunc(
      [&](const runtimecontrol::DictationRequest& req)
          -> base::Result<runtimecontrol::DictationStatus> {
        action = req.action;
        return runtimecontrol::DictationStatus{.state = "idle", .capture_mode = ""};
      });
  auto got = Call("GET", "/runtime/dictation");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "{\"state\":\"idle\"}\n");
  EXPECT_EQ(action, "status");
}

// Empty and blank references are refused before the callback, and a padded one arrives trimmed.
// Any callback error, even the unavailable one, answers 400. GET asks with an empty reference,
// which is why refs ends with "".
TEST_F(ConfigRoutesTest, ModeRequestsNeedAReference) {
  Start();
  std::vector<std::string> refs;
  server_->SetModeControlFunc(
      [&](std::string_view ref) -> base::Result<runtimecontrol::ModeStatus> {
        refs.emplace_back(ref);
        if (ref == "gone") return base::NewError("unknown mode \"gone\"");
        if (ref == "later") return runtimecontrol::kErrControlUnavailable;
        return runtimecontrol::ModeStatus{.mode_id = ref.empty() ? "default" : std::string(ref),
                                          .mode_name = "Mode"};
      });
  struct Case {
    std::string method, body;
    int status;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           {"POST", "{}", 400, "mode_ref is required\n"},
           {"POST", R"({"mode_ref":"  "})", 400, "mode_ref is required\n"},
           {"POST", R"({"mode_ref":" notes "})", 200,
            "{\"mode_id\":\"notes\",\"mode_name\":\"Mode\"}\n"},
           {"POST", R"({"mode_ref":"gone"})", 400, "unknown mode \"gone\"\n"},
           {"POST", R"({"mode_ref":"later"})", 400, "runtime control unavailable\n"},
           {"GET", "", 200, "{\"mode_id\":\"default\",\"mode_name\":\"Mode\"}\n"},
       }) {
    SCOPED_TRACE(c.method + " " + c.body);
    auto got = Call(c.method, "/runtime/mode", c.body);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.body, c.answer);
  }
  EXPECT_EQ(refs, (std::vector<std::string>{"notes", "gone", "later", ""}));
}

// GET reports the atomic flag. The POST reply reads it back after the setter succeeds, and the
// setter's refusal of false becomes 500.
TEST_F(ConfigRoutesTest, RuntimeCleanupReadsAndSetsTheRuntimeFlag) {
  Start();
  std::atomic<bool> flag{false};
  server_->SetCleanupStateFuncs([&] { return flag.load(); },
                                [&](bool on) {
                                  if (!on) return base::NewError("cannot save state");
                                  flag = true;
                                  return base::Error();
                                });
  EXPECT_EQ(Call("GET", "/runtime/cleanup").body, "{\"enabled\":false}\n");
  EXPECT_EQ(Call("POST", "/runtime/cleanup", R"({"enabled":true})").body, "{\"enabled\":true}\n");
  auto failed = Call("POST", "/runtime/cleanup", R"({"enabled":false})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "cannot save state\n");
}

// With no capture callback a valid request still answers 204, a non-boolean active is a 400 decode
// error, and no timer is left pending.
TEST_F(ConfigRoutesTest, HotkeyCaptureWithoutARuntimeAnswersNoContent) {
  Start();
  auto got = Call("POST", "/hotkey-capture", R"({"active":true})");
  EXPECT_EQ(got.status, 204);
  EXPECT_EQ(Call("POST", "/hotkey-capture", R"({"active":"yes"})").status, 400);
  EXPECT_EQ(timers_.Pending(), 0u);
}

// Two active requests produce a single true call, and stopping the server produces the matching
// false.
TEST_F(ConfigRoutesTest, HotkeyCaptureSuspendsOnceAndResumesAtStop) {
  Start();
  std::mutex mu;
  std::vector<bool> calls;
  server_->SetHotkeyCaptureFunc([&](bool on) {
    std::lock_guard g(mu);
    calls.push_back(on);
  });
  EXPECT_EQ(Call("POST", "/hotkey-capture", R"({"active":true})").status, 204);
  EXPECT_EQ(Call("POST", "/hotkey-capture", R"({"active":true})").status, 204);
  server_->Stop();
  std::lock_guard g(mu);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

// Preference saves and clean-up switches change different members of state.json at the same
// time; neither may undo the other.
TEST_F(ConfigRoutesTest, PreferenceSavesBesideCleanupSetsLoseNothing) {
  // Every request must answer 200. The final theme must be the last one sent, and the flag the
  // last value sent.
  Start();
  constexpr int kRounds = 20;
  std::thread prefs([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(Call("POST", "/ui/preferences",
                     "{\"theme\":\"t" + std::to_string(i) + "\"}").status,
                200);
    }
  });
  std::thread cleanup([&] {
    for (int i = 0; i < kRounds; ++i) {
      const bool enabled = i % 2 == 1;  // ends disabled: the last round is odd, enabled
      EXPECT_EQ(Call("POST", "/llm/cleanup",
                     enabled ? R"({"enabled":true})" : R"({"enabled":false})").status,
                200);
    }
    // The loop ends on i = 19, which sends enabled, so this call is what leaves clean-up disabled
    // for the final check.
    EXPECT_EQ(Call("POST", "/llm/cleanup", R"({"enabled":false})").status, 200);
  });
  prefs.join();
  cleanup.join();
  const config::State st = State();
  EXPECT_EQ(st.settings_ui.theme, "t" + std::to_string(kRounds - 1));
  EXPECT_TRUE(st.cleanup_disabled);
}

}  // namespace
}  // namespace talvor::ui
