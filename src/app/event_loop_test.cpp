/*
 * Checks the event loop's handlers against a rig::LoopRig, which stands up the capturer,
 * recogniser, hotkeys, modes, HUD clock and workers that DictationDeps points at. Two parameter
 * tables drive the handlers from each starting state (idle, recording as a dictation or a quick
 * capture, processing): one feeds hotkey actions to handleAction, the other feeds control requests
 * to handleDictationControl, and both check the capturer state, loop flags or status that result.
 * Other tests cover cancel, the busy toggle, next-mode order and compatibility skipping, mode
 * control, menu selections, state.json saves, and runEventLoop over its real queues. Most tests
 * that block the recogniser or start saves end by unblocking it and draining the workers, so
 * nothing outlives the test. Tests that may leave a recording running cancel the capturer last.
 */
#include "app/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/test_rig.h"
#include "audio/file_backend.h"
#include "audiofile/audiofile.h"
#include "base/strings.h"
#include "config/state.h"
#include "runtimecontrol/errors.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/wav.h"

namespace talvor::app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using talvor::testing::LogCapture;

// Configured as the model in the next-mode test, whose expected log line names it as the reason
// the German mode is blocked.
const std::string kEnglishOnlyModel = "distil-large-v3.5-q4_0";

// The name is built from id before id is moved from. With the two lines swapped, name would read a
// moved-from string. So id "notes" gives name "notes mode".
mode::Mode LoopMode(std::string id, std::string language = "en") {
  mode::Mode m;
  m.name = id + " mode";
  m.id = std::move(id);
  m.language = std::move(language);
  return m;
}

// Where a row's recording stands before its actions.
enum class Before { kIdle, kDictation, kQuick, kProcessing };

// One handleAction case: the recording's starting state and flags, the actions fed in order, and
// the capturer state, flags and capture mode expected afterwards.
struct ActionRow {
  std::string name;
  Before before;
  LoopFlags flags;
  std::vector<hotkey::Action> actions;
  // The capturer state after every action in the row has run.
  audio::State after;
  LoopFlags flags_after;
  // CaptureMode in the state snapshot afterwards. It is "" once a cancel has discarded the
  // recording.
  std::string capture_after = "";
  bool plain_toggle = false;  // the toggle shortcut without the push-to-talk modifier
};

// Each row gets a fresh rig, so no recording or flag carries over between rows.
class ActionTableTest : public ::testing::TestWithParam<ActionRow> {
 protected:
  rig::LoopRig rig_;
};

TEST_P(ActionTableTest, HandlingAndFlags) {
  const ActionRow& r = GetParam();
  rig_.LoadConfig("smart_paste: false\n");
  rig_.LoadModel();
  rig_.OpenHistory();
  // The plain combo lacks the push-to-talk modifier. With it, a toggle during a push-to-talk hold
  // counts as part of the hold and stops nothing.
  rig_.MakeHotkeys(r.plain_toggle ? rig::kPlainToggleCombo : rig::kToggleCombo);
  rig_.MakeModes(rig_.cfg().Modes());
  rig_.recogniser.AddText("Row text.");
  // Held at the recogniser, so a stopped recording stays in processing while the row is read.
  rig_.recogniser.Block();
  const DictationDeps deps = rig_.LoopDeps();
  // Puts the capturer in the row's starting state with 16,000 fed samples, enough for a stop to go
  // on to processing rather than being discarded as too short.
  if (r.before != Before::kIdle) {
    ASSERT_FALSE(startDictation(deps, "", std::nullopt, r.before == Before::kQuick ? "quick_capture" : "dictation"));
    ASSERT_TRUE(rig_.Feed(16'000));
  }
  if (r.before == Before::kProcessing) {
    ASSERT_FALSE(stopDictation(deps, false));
    // Waits until the transcription has reached the blocked recogniser, so the row's actions meet
    // a recording that is surely in processing.
    ASSERT_TRUE(rig_.recogniser.WaitRunning(1, base::kSecond * 30));
  }

  // A copy, because handleAction updates the flags in place and the row's expectations must stay
  // intact.
  LoopFlags flags = r.flags;
  // Opened after setup, so only the lines logged by the row's actions are captured.
  LogCapture logs;
  for (hotkey::Action a : r.actions) handleAction(deps, a, flags);

  EXPECT_EQ(rig_.capturer().CurrentState(), r.after);
  EXPECT_EQ(flags, r.flags_after);
  EXPECT_EQ(rig_.state.Snapshot().CaptureMode, r.capture_after);
  // Only two rows start in processing, a toggle and a cancel, so the first action alone picks the
  // expected log line.
  if (r.before == Before::kProcessing) {
    EXPECT_THAT(logs.lines(), Contains(r.actions[0] == hotkey::ActionToggle
                                           ? "busy — transcription in progress"
                                           : "cancel ignored: nothing is recording"));
  }
  // Unblocked before draining, or a row left in processing would hold the drain for its whole
  // timeout. Cancel then ends any recording the row leaves running.
  rig_.recogniser.Unblock();
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  rig_.capturer().Cancel();
}

using A = hotkey::Action;
constexpr auto kIdle = audio::StateIdle;
constexpr auto kRec = audio::StateRecording;
constexpr auto kProc = audio::StateProcessing;
// LoopFlags are {push_to_talk, quick_hold}, so kPush sets the first flag and kQuickHold the
// second.
constexpr LoopFlags kNone{};
constexpr LoopFlags kPush{true, false};
constexpr LoopFlags kQuickHold{false, true};
constexpr LoopFlags kBoth{true, true};

// Releases clear only their own flag: a push-to-talk release turns kBoth into kQuickHold. A
// quick-hold release stops only a quick capture; a dictation keeps recording. A toggle or cancel
// clears both flags. An unknown action code leaves the recording and its flags unchanged, and so
// does the settings action.
INSTANTIATE_TEST_SUITE_P(
    Rows, ActionTableTest,
    ::testing::Values(
        ActionRow{"ToggleStarts", Before::kIdle, kNone, {A::ActionToggle}, kRec, kNone, "dictation"},
        ActionRow{"ToggleStopsAndClearsFlags", Before::kDictation, kQuickHold, {A::ActionToggle}, kProc,
                  kNone, "dictation", true},
        ActionRow{"ToggleWithThePushModifierIsPartOfTheHold", Before::kDictation, kPush,
                  {A::ActionToggle}, kRec, kPush, "dictation"},
        ActionRow{"PlainToggleStopsPushToTalkAndTheReleaseDoesNothing", Before::kDictation, kPush,
                  {A::ActionToggle, A::ActionPushToTalkStop}, kProc, kNone, "dictation", true},
        ActionRow{"PushToTalkStarts", Before::kIdle, kNone, {A::ActionPushToTalkStart}, kRec, kPush,
                  "dictation"},
        ActionRow{"PushToTalkStartWhileRecordingDoesNothing", Before::kDictation, kNone,
                  {A::ActionPushToTalkStart}, kRec, kNone, "dictation"},
        ActionRow{"PushToTalkReleaseStops", Before::kDictation, kBoth, {A::ActionPushToTalkStop}, kProc,
                  kQuickHold, "dictation"},
        ActionRow{"ReleaseWithoutPushToTalkDoesNothing", Before::kDictation, kNone,
                  {A::ActionPushToTalkStop}, kRec, kNone, "dictation"},
        ActionRow{"QuickHoldStarts", Before::kIdle, kNone, {A::ActionQuickCaptureStart}, kRec, kQuickHold,
                  "quick_capture"},
        ActionRow{"QuickHoldStartWhileRecordingDoesNothing", Before::kDictation, kNone,
                  {A::ActionQuickCaptureStart}, kRec, kNone, "dictation"},
        ActionRow{"QuickHoldReleaseStopsAQuickCapture", Before::kQuick, kBoth, {A::ActionQuickCaptureStop},
                  kProc, kPush, "quick_capture"},
        ActionRow{"QuickHoldReleaseLeavesADictation", Before::kDictation, kBoth,
                  {A::ActionQuickCaptureStop}, kRec, kPush, "dictation"},
        ActionRow{"QuickHoldReleaseWithoutTheHoldDoesNothing", Before::kQuick, kNone,
                  {A::ActionQuickCaptureStop}, kRec, kNone, "quick_capture"},
        ActionRow{"QuickToggleStartsAQuickCapture", Before::kIdle, kPush, {A::ActionQuickCapture}, kRec,
                  kNone, "quick_capture"},
        ActionRow{"QuickToggleStopsADictationAsADictation", Before::kDictation, kNone,
                  {A::ActionQuickCapture}, kProc, kNone, "dictation"},
        ActionRow{"CancelDiscards", Before::kDictation, kPush, {A::ActionCancel}, kIdle, kNone, ""},
        ActionRow{"CancelWhileIdleIsIgnored", Before::kIdle, kBoth, {A::ActionCancel}, kIdle, kNone, ""},
        ActionRow{"CancelWhileProcessingIsIgnored", Before::kProcessing, kNone, {A::ActionCancel}, kProc,
                  kNone, "dictation"},
        ActionRow{"ToggleWhileProcessingIsBusy", Before::kProcessing, kNone, {A::ActionToggle}, kProc,
                  kNone, "dictation"},
        ActionRow{"UnknownCodeIsIgnored", Before::kDictation, kBoth, {static_cast<A>(9)}, kRec, kBoth,
                  "dictation"},
        ActionRow{"SettingsKeepsTheRecording", Before::kDictation, kQuickHold, {A::ActionSettings}, kRec,
                  kQuickHold, "dictation"}),
    [](const auto& info) { return info.param.name; });

// Standard() sets the rig up afresh for each test before any deps() are taken.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { rig_.Standard(); }
  // Taken afresh: a test may replace the configuration or the modes first.
  DictationDeps deps() { return rig_.LoopDeps(); }
  rig::LoopRig rig_;
};

// Sound and haptics are enabled, so the cue and haptic events for start and cancel are recorded
// alongside the HUD.
TEST_F(LoopTest, CancelDiscardsAndShowsCancelled) {
  rig_.LoadConfig("smart_paste: false\nsound_enabled: true\nhaptic_feedback: true\n");
  ASSERT_FALSE(startDictation(deps(), "", std::nullopt, "dictation"));
  ASSERT_TRUE(rig_.Feed(16'000));
  // The cancel shortcut is registered only while recording. The test checks that handleCancel
  // unregisters it.
  ASSERT_TRUE(rig_.registrar.IsRegistered(rig::kCancelCombo));
  LogCapture logs;
  handleCancel(deps());
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
  EXPECT_EQ(rig_.state.Snapshot().Mode.id, "");
  EXPECT_FALSE(rig_.registrar.IsRegistered(rig::kCancelCombo));
  // Every acquire made for the recording must be matched by a release when it is discarded.
  EXPECT_EQ(rig_.events.Matching("acquire").size(), rig_.events.Matching("release").size());
  EXPECT_THAT(rig_.events.Matching("hud"), ElementsAre("hud Recording", "hud Cancelled"));
  EXPECT_THAT(rig_.events.Matching("cue"), ElementsAre("cue 0", "cue 2"));
  EXPECT_THAT(rig_.events.Matching("haptic"), ElementsAre("haptic 0", "haptic 2"));
  EXPECT_THAT(logs.lines(), Contains("recording cancelled"));
  // The cancelled phase stays up for 650 ms, then the HUD closes.
  rig_.hud_clock.Advance(base::kMillisecond * 649);
  // WaitIdle lets any HUD timer that the advanced clock has made due finish running before the
  // check. At 649 ms the close must not have fired.
  rig_.hud_timers.WaitIdle();
  EXPECT_THAT(rig_.events.Matching("hud close"), IsEmpty());
  // 649 + 1 = 650 ms, exactly kCancelledDisplay, so the close fires now.
  rig_.hud_clock.Advance(base::kMillisecond * 1);
  rig_.hud_timers.WaitIdle();
  EXPECT_THAT(rig_.events.Matching("hud close"), ::testing::SizeIs(1));
  // The discarded audio never reaches the recogniser.
  EXPECT_TRUE(rig_.recogniser.runs().empty());
}

// The blocked recogniser keeps the capturer in processing, and the events and mode are snapshotted
// so a toggle there can be shown to change neither.
TEST_F(LoopTest, BusyToggleChangesNothing) {
  rig_.recogniser.Block();
  ASSERT_FALSE(startDictation(deps(), "", std::nullopt, "dictation"));
  ASSERT_TRUE(rig_.Feed(16'000));
  ASSERT_FALSE(stopDictation(deps(), false));
  ASSERT_TRUE(rig_.recogniser.WaitRunning(1, base::kSecond * 30));
  const auto events = rig_.events.events();
  const auto state = rig_.state.Snapshot();
  LogCapture logs;
  handleToggle(deps(), true);
  EXPECT_THAT(logs.lines(), ElementsAre("busy — transcription in progress"));
  EXPECT_EQ(rig_.events.events(), events);
  EXPECT_EQ(rig_.state.Snapshot().Mode, state.Mode);
  rig_.recogniser.Unblock();
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  // Once the recogniser is released and the workers drained, processing finishes and the capturer
  // is back to idle.
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
}

// A next-mode order case: how many modes to list, the effective mode's id, and the candidate
// indexes expected.
struct CandidateCase {
  std::string name;
  std::size_t modes;
  std::string effective;
  std::vector<std::size_t> want;
};

class NextModeOrderTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(NextModeOrderTest, FollowingModesThenTheCurrentOne) {
  std::vector<mode::Mode> list;
  // Modes are named "a", "b", "c", and so on, by position.
  for (std::size_t i = 0; i < GetParam().modes; ++i) list.push_back(LoopMode(std::string(1, char('a' + i))));
  EXPECT_EQ(nextModeCandidates(list, GetParam().effective), GetParam().want);
}

// With three modes and effective "b" at index 1, the candidates run after it to 2, wrap to 0, and
// end with 1 itself. "x" is not listed, so index 0 stands in: 1, 2, then 0. An empty list yields
// no candidates.
INSTANTIATE_TEST_SUITE_P(Cases, NextModeOrderTest,
                         ::testing::Values(CandidateCase{"Middle", 3, "b", {2, 0, 1}},
                                           CandidateCase{"Last", 3, "c", {0, 1, 2}},
                                           CandidateCase{"NotListed", 3, "x", {1, 2, 0}},
                                           CandidateCase{"Single", 1, "a", {0}},
                                           CandidateCase{"Empty", 0, "a", {}}),
                         [](const auto& info) { return info.param.name; });

// Starting from manual mode b, the next candidate is c. The English-only model blocks c because
// its language is "de", so the choice wraps on to a. The loop flags passed in must come back
// untouched.
TEST_F(LoopTest, NextModeSkipsAnIncompatibleModeAndSavesTheChoice) {
  rig_.LoadConfig("smart_paste: false\nmodel: " + kEnglishOnlyModel + "\n");
  rig_.MakeModes({LoopMode("a"), LoopMode("b"), LoopMode("c", "de")});
  ASSERT_TRUE(rig_.modes->SetManualByID("b"));
  LogCapture logs;
  LoopFlags flags{true, true};
  handleAction(deps(), hotkey::ActionMode, flags);
  EXPECT_EQ(flags, (LoopFlags{true, true}));
  // The save runs on a worker, so the file is read only after the drain.
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  EXPECT_EQ(rig_.modes->Resolution().manual_mode.id, "a");
  EXPECT_THAT(logs.lines(), ElementsAre("mode: blocked incompatible mode mode:c for model " + kEnglishOnlyModel +
                                        ": mode \"c mode\" is incompatible with English - Small: language "
                                        "\"de\" is not supported by this english-only model"));
  EXPECT_THAT(rig_.events.Matching("menu refresh"), ::testing::SizeIs(1));
  auto saved = config::LoadState(rig_.cfg().Dir());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->last_mode, "a");
  EXPECT_EQ(saved->last_language, "en");
  // cleanup_disabled is saved as the opposite of rig_.cleanup. PersistStateKeepsTheOtherMembers
  // sets that flag true and expects false.
  EXPECT_TRUE(saved->cleanup_disabled);
}

// One mode yields the candidate list {0}, so the current mode is chosen again.
TEST_F(LoopTest, NextModeWithOneModeKeepsIt) {
  rig_.MakeModes({LoopMode("only")});
  handleNextMode(deps());
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  EXPECT_EQ(rig_.modes->Resolution().manual_mode.id, "only");
}

// The app binding makes mail the effective mode. A whitespace-only reference still reports plain,
// the manual mode, and changes nothing, so there is no menu refresh.
TEST_F(LoopTest, ModeControl) {
  mode::Mode bound = LoopMode("mail");
  bound.apps.push_back(mode::AppBinding{.bundle_id = "com.example.mail", .name = "", .path = "", .url_pattern = ""});
  rig_.MakeModes({LoopMode("plain"), bound, LoopMode("notes")});
  appmode::App mail;
  mail.bundle_id = "com.example.mail";
  rig_.modes->SetCurrentApp(mail);
  ASSERT_EQ(rig_.modes->Resolution().effective_mode.id, "mail");

  modeControlResult status = handleModeControl(deps(), "   ");
  EXPECT_FALSE(status.err);
  EXPECT_EQ(status.status, (runtimecontrol::ModeStatus{"plain", "plain mode"}));
  EXPECT_THAT(rig_.events.Matching("menu refresh"), IsEmpty());

  // An unknown reference is quoted as given, with its leading space. The status comes back empty
  // alongside the error.
  modeControlResult missing = handleModeControl(deps(), " x");
  ASSERT_TRUE(missing.err);
  EXPECT_EQ(missing.err.message(), "mode \" x\" not found");
  EXPECT_EQ(missing.status, runtimecontrol::ModeStatus{});

  // "Notes Mode" finds the mode named "notes mode", so the match ignores case. The choice is then
  // saved to state.json.
  modeControlResult chosen = handleModeControl(deps(), "Notes Mode");
  EXPECT_FALSE(chosen.err);
  EXPECT_EQ(chosen.status, (runtimecontrol::ModeStatus{"notes", "notes mode"}));
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  EXPECT_EQ(config::LoadState(rig_.cfg().Dir())->last_mode, "notes");
}

// Writes a state.json whose other members are set, then selects a mode from the menu. The save
// must replace only last_mode and cleanup_disabled.
TEST_F(LoopTest, PersistStateKeepsTheOtherMembers) {
  config::State before;
  before.last_device = "usb-mic";
  before.onboarding_version = 3;
  before.onboarding_model_path = "/models/ggml-small.bin";
  before.settings_ui.theme = "dark";
  before.settings_ui.dashboard_metrics = {"words"};
  ASSERT_FALSE(config::SaveState(rig_.cfg().Dir(), before));
  rig_.cleanup = true;
  handleModeSelection(deps(), rig_.modes->AllModes()[1].name);
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  auto after = config::LoadState(rig_.cfg().Dir());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->last_mode, rig_.modes->AllModes()[1].id);
  EXPECT_FALSE(after->cleanup_disabled);
  EXPECT_EQ(after->last_device, "usb-mic");
  EXPECT_EQ(after->onboarding_version, 3);
  EXPECT_EQ(after->onboarding_model_path, "/models/ggml-small.bin");
  EXPECT_EQ(after->settings_ui.theme, "dark");
  EXPECT_EQ(after->settings_ui.dashboard_metrics, std::vector<std::string>{"words"});
}

// The file holds truncated JSON. The save must leave it byte for byte as it was and log exactly
// one failure line.
TEST_F(LoopTest, UnreadableStateIsLeftAlone) {
  const std::string path = rig_.cfg().Dir() + "/state.json";
  talvor::testing::WriteAll(path, "{\"last_mode\": ");
  LogCapture logs;
  persistState(deps());
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  EXPECT_EQ(talvor::testing::ReadAll(path), "{\"last_mode\": ");
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_TRUE(base::HasPrefix(logs.lines()[0], "state: save failed: "));
}

// A stale list of one mode is replaced by the configured modes. The reload logs the count and
// refreshes the menu once.
TEST_F(LoopTest, EmptySelectionReloadsTheConfiguredModes) {
  rig_.MakeModes({LoopMode("stale")});
  LogCapture logs;
  handleModeSelection(deps(), "");
  const auto configured = rig_.cfg().Modes();
  EXPECT_EQ(rig_.modes->AllModes(), configured);
  EXPECT_THAT(logs.lines(), Contains(fmt::format("config: modes reloaded ({} modes)", configured.size())));
  EXPECT_THAT(rig_.events.Matching("menu refresh"), ::testing::SizeIs(1));
  // A zero-duration drain finding nothing, together with the missing state.json, shows that the
  // reload started no save.
  EXPECT_THAT(rig_.workers.Drain(base::Duration{}), IsEmpty());  // no state save was started
  EXPECT_FALSE(std::filesystem::exists(rig_.cfg().Dir() + "/state.json"));
}

// A name that matches no mode keeps the manual mode and produces no events at all, not even a menu
// refresh.
TEST_F(LoopTest, UnknownMenuSelectionIsIgnored) {
  const auto before = rig_.modes->Resolution().manual_mode;
  handleModeSelection(deps(), "no such mode");
  EXPECT_EQ(rig_.modes->Resolution().manual_mode, before);
  EXPECT_TRUE(rig_.events.events().empty());
}

// A control case: the starting state, the request as {action, mode ref, llm mode, capture mode},
// the expected error text, and the status read afterwards. feed sets how many samples are recorded
// before the request.
struct ControlRow {
  std::string name;
  Before before;
  runtimecontrol::DictationRequest request;
  std::string error;  // "" for none
  runtimecontrol::DictationStatus status;
  std::size_t feed = 16'000;
};

class DictationControlTest : public ::testing::TestWithParam<ControlRow> {
 protected:
  rig::LoopRig rig_;
};

// Processing rows do not wait for the recogniser to start running, because stopDictation already
// leaves the capturer in processing.
TEST_P(DictationControlTest, ActionByCapturerState) {
  const ControlRow& r = GetParam();
  rig_.Standard();
  rig_.recogniser.AddText("Control text.");
  rig_.recogniser.Block();
  const DictationDeps deps = rig_.LoopDeps();
  if (r.before != Before::kIdle) {
    ASSERT_FALSE(startDictation(deps, "", std::nullopt, r.before == Before::kQuick ? "quick_capture" : "dictation"));
    ASSERT_TRUE(rig_.Feed(r.feed));
  }
  if (r.before == Before::kProcessing) {
    ASSERT_FALSE(stopDictation(deps, false));
  }

  auto [status, err] = handleDictationControl(deps, r.request, false);
  EXPECT_EQ(err ? err.message() : "", r.error);
  EXPECT_EQ(status, r.status);
  rig_.recogniser.Unblock();
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  rig_.capturer().Cancel();
}

// The status is read after the action. A stop from recording reports processing. A stop after only
// 100 samples reports idle with no error, because the recording is too short to transcribe. Each
// rejected start leaves the status idle.
INSTANTIATE_TEST_SUITE_P(
    Rows, DictationControlTest,
    ::testing::Values(
        ControlRow{"StartWhileIdle", Before::kIdle, {"start", "", "on", "quick_capture"}, "",
                   {"recording", "quick_capture"}},
        ControlRow{"StartWhileRecording", Before::kDictation, {"start", "", "", ""},
                   "dictation is already recording", {"recording", "dictation"}},
        ControlRow{"StartWhileProcessing", Before::kProcessing, {"start", "", "", ""},
                   "dictation is still processing", {"processing", "dictation"}},
        ControlRow{"StartWithBadLLMMode", Before::kIdle, {"start", "", "sometimes", ""},
                   "invalid llm mode \"sometimes\"", {"idle", ""}},
        ControlRow{"StartWithBadCaptureMode", Before::kIdle, {"start", "", "", "dictate"},
                   "invalid capture mode \"dictate\"", {"idle", ""}},
        ControlRow{"StartWithUnknownMode", Before::kIdle, {"start", "nope", "", ""},
                   "mode \"nope\" not found", {"idle", ""}},
        ControlRow{"StopWhileIdle", Before::kIdle, {"stop", "", "", ""}, "dictation is not recording",
                   {"idle", ""}},
        ControlRow{"StopWhileRecording", Before::kQuick, {"stop", "", "", ""}, "",
                   {"processing", "quick_capture"}},
        ControlRow{"StopTooShort", Before::kDictation, {"stop", "", "", ""}, "", {"idle", ""}, 100},
        ControlRow{"StopWhileProcessing", Before::kProcessing, {"stop", "", "", ""},
                   "dictation is still processing", {"processing", "dictation"}},
        ControlRow{"StatusWhileIdle", Before::kIdle, {"status", "", "", ""}, "", {"idle", ""}},
        ControlRow{"StatusWhileRecording", Before::kQuick, {"status", "", "", ""}, "",
                   {"recording", "quick_capture"}},
        ControlRow{"StatusWhileProcessing", Before::kProcessing, {"status", "", "", ""}, "",
                   {"processing", "dictation"}},
        ControlRow{"UnknownAction", Before::kIdle, {"pause", "", "", ""}, "runtime control unavailable",
                   {"idle", ""}}),
    [](const auto& info) { return info.param.name; });

// The "off" llm mode must reach the state as an LLMOverride of false.
TEST_F(LoopTest, ControlStartCarriesTheLLMOverride) {
  ASSERT_FALSE(handleDictationControl(deps(), {"start", "", "off", ""}, true).second);
  EXPECT_EQ(rig_.state.Snapshot().LLMOverride, false);
  rig_.capturer().Cancel();
}

// The loop over its real queues: requests of every kind are answered, and closing the toggle
// queue ends it.
TEST_F(LoopTest, LoopServesItsQueuesUntilTheToggleQueueCloses) {
  // The hotkey manager's action queue is wrapped with the other queues at their designed sizes.
  LoopInputs in = LoopInputs::WithActions(rig_.hotkeys->C());
  LogCapture logs;
  // A second request while one still waits is dropped, so the loop starts and does not stop.
  ASSERT_TRUE(in.toggles.TrySend({}));
  EXPECT_FALSE(in.toggles.TrySend({}));
  const DictationDeps d = deps();
  // The loop thread captures d and in by reference, so it is joined before either goes out of
  // scope.
  std::thread loop([&] { runEventLoop(d, in); });
  // The single queued toggle is served and starts a recording.
  ASSERT_TRUE(rig_.events.WaitFor("hud Recording"));

  // The test, acting as the bridge, waits on the reply slot after sending the request.
  dictationControlRequest status{{"status", "", "", ""}, {}};
  ASSERT_TRUE(in.dictation.SendFor(status, base::kSecond * 30));
  auto answer = status.reply.WaitFor(base::kSecond * 30);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->err);
  EXPECT_EQ(answer->status, (runtimecontrol::DictationStatus{"recording", "dictation"}));

  // An empty mode reference reports the current manual mode.
  modeControlRequest mode{"", {}};
  ASSERT_TRUE(in.mode.SendFor(mode, base::kSecond * 30));
  auto mode_answer = mode.reply.WaitFor(base::kSecond * 30);
  ASSERT_TRUE(mode_answer);
  EXPECT_EQ(mode_answer->status.mode_id, rig_.modes->Resolution().manual_mode.id);

  // Closing the toggle queue alone ends the loop, and the join returns.
  in.toggles.Close();
  loop.join();
  const auto lines = logs.lines();
  ASSERT_FALSE(lines.empty());
  // The ready line is logged before anything else.
  EXPECT_EQ(lines[0], kReadyLine);
  rig_.capturer().Cancel();
}

// Closed control and selection queues do not end the loop. A quick capture is still served, and
// only closing the action queue stops it.
TEST_F(LoopTest, ClosedControlQueuesAreSwitchedOff) {
  LoopInputs in = LoopInputs::WithActions(rig_.hotkeys->C());
  in.dictation.Close();
  in.mode.Close();
  in.selections.Close();
  const DictationDeps d = deps();
  std::thread loop([&] { runEventLoop(d, in); });
  ASSERT_TRUE(in.quick_captures.TrySend({}));
  ASSERT_TRUE(rig_.events.WaitFor("hud Recording"));
  EXPECT_EQ(rig_.state.Snapshot().CaptureMode, "quick_capture");
  in.actions.Close();
  loop.join();
  rig_.capturer().Cancel();
}

// From the toggle hotkey to pasted text and a stored entry, over the real queues and layers.
TEST(LoopRoadTest, ToggleRecordToggleDeliver) {
  rig::LoopRig rig;
  std::vector<int16_t> pcm(16'000 * 2);
  // Two seconds of 16 kHz mono square wave: 32,000 samples that alternate between +8000 and -8000
  // every 20 samples.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 40 < 20) ? 8000 : -8000);
  const std::string wav = talvor::testing::TempHome() + "/speech.wav";
  talvor::testing::WriteAll(wav, talvor::testing::Wav16(pcm, 16'000, 1));
  auto samples = audiofile::Decode(wav);
  ASSERT_TRUE(samples.ok()) << samples.error().message();
  auto file = std::make_shared<audio::FileBackend>(*samples, "speech.wav");
  file->SetPaced(false);
  rig.UseBackend(file);
  rig.Standard("smart_paste: false\nsound_enabled: true\n");
  rig.recogniser.AddText("Road test words.");
  // The pasteboard is pre-filled so the test can check that it still holds "earlier" after the
  // text has been delivered.
  rig.pasteboard.Put({clipboard::PasteboardItem{{{std::string(clipboard::kPlainTextType), "earlier"}}}});
  const DictationDeps deps = rig.LoopDeps();
  LoopInputs in = LoopInputs::WithActions(rig.hotkeys->C());
  std::thread loop([&] { runEventLoop(deps, in); });

  ASSERT_TRUE(rig.registrar.Fire(rig::kToggleCombo));
  ASSERT_TRUE(rig.events.WaitFor("hud Recording"));
  // Waits for the whole file to be read before the second toggle, so the recogniser gets every
  // decoded sample.
  ASSERT_TRUE(file->WaitDrained(1, base::kSecond * 30));
  ASSERT_TRUE(rig.registrar.Fire(rig::kToggleCombo));
  ASSERT_TRUE(rig.events.WaitFor("history refresh"));
  ASSERT_THAT(rig.workers.Drain(base::kSecond * 30), IsEmpty());

  EXPECT_THAT(rig.app.received(), ElementsAre("Road test words."));
  EXPECT_EQ(rig.pasteboard.ReadText(), "earlier");
  auto entries = rig.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].processed_text, "Road test words.");
  EXPECT_EQ(entries[0].source, "voice");
  // 32,000 samples at 16,000 per second give 2000 ms.
  EXPECT_EQ(entries[0].duration_ms, 2000);
  EXPECT_EQ(rig.recogniser.runs().at(0).samples, samples->size());
  EXPECT_THAT(rig.events.Matching("hud"), ElementsAre("hud Recording", "hud Processing", "hud close"));
  EXPECT_THAT(rig.events.Matching("cue"), ElementsAre("cue 0", "cue 1"));
  EXPECT_EQ(rig.capturer().CurrentState(), audio::StateIdle);
  EXPECT_FALSE(rig.registrar.IsRegistered(rig::kCancelCombo));

  // Closing the toggle queue ends the loop so the thread can be joined.
  in.toggles.Close();
  loop.join();
}

}  // namespace
}  // namespace talvor::app
