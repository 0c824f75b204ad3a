/*
 * Tests the dictation flow on a loop rig. The rig records fake audio, recogniser, hotkey, menu and
 * HUD activity as named events. The recording guard is checked by a case table plus one trimming
 * case. Every refused start must leave the capturer idle, the dictation state empty, session
 * acquires matched by releases and the cancel combo unregistered. The start tests then check a
 * successful start, a one-shot mode, a reload after an idle unload and a failed reload. The stop
 * tests check that a short recording is dropped, a long one is trimmed and transcribed, and a stop
 * with nothing recording fails.
 */
#include "app/dictation_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/test_rig.h"
#include "base/strings.h"
#include "runtimecontrol/errors.h"
#include "testing/log_capture.h"

namespace talvor::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using talvor::testing::LogCapture;

const std::string kEnglishOnly = "distil-large-v3.5-q4_0";

// Only id, name and language are set. The language defaults to "en", so a mode passes the
// English-only model's check unless it is given another language, such as "de".
mode::Mode NamedMode(std::string id, std::string name, std::string language = "en") {
  mode::Mode m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.language = std::move(language);
  return m;
}

// Used where only the start of a line is fixed, such as the reload failure, whose tail comes from
// the recogniser's error text.
std::vector<std::string> LinesStarting(const LogCapture& logs, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& l : logs.lines()) {
    if (base::HasPrefix(l, prefix)) out.push_back(l);
  }
  return out;
}

// --- the recording guard ---

struct GuardCase {
  std::string name;
  // Every sample of the case's buffer gets this one level, so a buffer is all sound or all
  // silence.
  std::size_t samples;
  float level;
  std::int64_t max_seconds;
  bool accepted;
  std::size_t kept;
};

class GuardTest : public ::testing::TestWithParam<GuardCase> {};

// With a constant level there is no quiet lead or tail to trim, so only the minimum and the cap
// change what is kept.
TEST_P(GuardTest, TrimsCapsAndAcceptsAtTheMinimum) {
  const GuardCase& c = GetParam();
  GuardedSamples got = prepareSamplesForTranscription(std::vector<float>(c.samples, c.level), c.max_seconds);
  EXPECT_EQ(got.accepted, c.accepted);
  EXPECT_EQ(got.samples.size(), c.kept);
}

// The largest cap must behave like no cap and leave a 150 s recording whole.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The tests count 16,000 samples per second. The 1,599-sample rows sit one below kMinimumSamples
// (1,600, i.e. 0.1 s). 150 s is 2,400,000 samples, and a 120 s cap keeps 120 × 16,000 = 1,920,000
// of them. A cap of zero or below cuts nothing. Silence, long or short, is only judged by length.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardTest,
    ::testing::Values(GuardCase{"BelowTheMinimum", 1'599, 0.25f, 120, false, 0},
                      GuardCase{"AtTheMinimum", 1'600, 0.25f, 120, true, 1'600},
                      GuardCase{"CappedAt120s", 150 * 16'000, 0.25f, 120, true, 1'920'000},
                      GuardCase{"CapZeroCutsNothing", 150 * 16'000, 0.25f, 0, true, 2'400'000},
                      GuardCase{"NegativeCapCutsNothing", 150 * 16'000, 0.25f, -5, true, 2'400'000},
                      GuardCase{"HugeCapCutsNothing", 150 * 16'000, 0.25f, kMax, true, 2'400'000},
                      GuardCase{"SilenceIsKeptUntrimmed", 32'000, 0.0f, 120, true, 32'000},
                      GuardCase{"ShortSilenceRejected", 1'599, 0.0f, 120, false, 0}),
    [](const auto& info) { return info.param.name; });

TEST(GuardTrimTest, QuietLeadAndTailAreCut) {
  // 1 s of silence, 1 s of sound, 1 s of silence: 200 ms of margin stays on each side.
  std::vector<float> samples(48'000, 0.0f);
  // Samples 16,000 to 31,999 are sound; the first and last 16,000 stay silent.
  std::fill(samples.begin() + 16'000, samples.begin() + 32'000, 0.25f);
  GuardedSamples got = prepareSamplesForTranscription(samples, 120);
  ASSERT_TRUE(got.accepted);
  // A 200 ms margin is 3,200 samples, so 16,000 + 2 × 3,200 = 22,400 are kept. The front is margin
  // silence, and index 3,200 is the first sound sample.
  EXPECT_EQ(got.samples.size(), 16'000u + 2 * 3'200u);
  EXPECT_EQ(got.samples.front(), 0.0f);
  EXPECT_EQ(got.samples[3'200], 0.25f);
}

TEST(SafeModeLogRefTest, IdElseLabelOfTheName) {
  // The id is trimmed before it is used.
  EXPECT_EQ(safeModeLogRef(NamedMode("  email ", "Secret name")), "mode:email");
  // A blank id falls back to a label that must not contain the mode's name text. An empty id and
  // an empty name give "empty".
  const std::string label = safeModeLogRef(NamedMode(" ", "Secret name"));
  EXPECT_TRUE(base::HasPrefix(label, "label:")) << label;
  EXPECT_EQ(label.find("Secret"), std::string::npos);
  EXPECT_EQ(safeModeLogRef(NamedMode("", "")), "empty");
}

// --- start ---

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The English-only model is used so that a mode in another language can be refused.
    rig_.LoadConfig("smart_paste: false\nmodel: " + kEnglishOnly + "\n");
    rig_.LoadModel();
    rig_.OpenHistory();
    rig_.MakeHotkeys();
    // "plain" comes first and becomes the effective mode. "german" exists for the incompatibility
    // rows.
    rig_.MakeModes({NamedMode("plain", "Plain"), NamedMode("german", "German", "de")});
  }
  // Used as Count("acquire") == Count("release") to show that any transcriber session taken was
  // given back.
  int Count(std::string_view event) { return static_cast<int>(rig_.events.Matching(event).size()); }

  rig::LoopRig rig_;
};

struct StartFailure {
  std::string name{};
  std::function<void(rig::LoopRig&)> setup{};
  std::string one_shot{};
  std::string capture = "dictation";
  std::string error{};
  // An empty log means no line may be logged at all.
  std::string log{};     // the line logged, or none
  // An empty notice means no notification may be shown.
  std::string notice{};  // the notification's body, or none
  // True only for rows where the audio backend refuses to start. This shows the start cue plays
  // before the microphone opens.
  bool cue = false;       // the start cue played before the capturer refused
};

class StartFailureTest : public StartTest, public ::testing::WithParamInterface<StartFailure> {};

// Each row runs one refused start through the same checks: the exact error, the log and notice
// rules, then an idle capturer, no capture mode, balanced sessions, the cue count and no cancel
// combo.
TEST_P(StartFailureTest, LogsNotifiesAndLeavesEverythingIdle) {
  const StartFailure& c = GetParam();
  if (c.setup) c.setup(rig_);
  LogCapture logs;
  base::Error err = startDictation(rig_.LoopDeps(), c.one_shot, std::nullopt, c.capture);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), c.error);
  if (c.log.empty()) {
    EXPECT_THAT(logs.lines(), IsEmpty());
  } else {
    EXPECT_THAT(logs.lines(), ::testing::Contains(c.log));
  }
  if (c.notice.empty()) {
    EXPECT_THAT(rig_.events.Matching("notify"), IsEmpty());
  } else {
    EXPECT_THAT(rig_.events.Matching("notify"), ElementsAre("notify Talvor: " + c.notice));
  }
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
  EXPECT_EQ(rig_.state.Snapshot().CaptureMode, "");
  EXPECT_EQ(Count("acquire"), Count("release"));
  EXPECT_EQ(rig_.events.Matching("cue").size(), c.cue ? 1u : 0u);
  EXPECT_FALSE(rig_.registrar.IsRegistered(rig::kCancelCombo));
}

// An invalid capture mode is refused before any log or notice. A missing transcriber only
// notifies. A one-shot ref is trimmed in the message. A one-shot incompatible mode is logged but
// not notified, while the same incompatibility in the effective mode is logged and notified.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartFailureTest,
    ::testing::Values(
        StartFailure{.name = "InvalidCaptureMode", .capture = "bogus",
                     .error = "invalid capture mode \"bogus\""},
        StartFailure{.name = "NoTranscriber",
                     .setup = [](rig::LoopRig& r) { r.slot.Replace(nullptr)->Close(); },
                     .error = "runtime control unavailable",
                     .notice = std::string(kNoModelInstalled)},
        StartFailure{.name = "NoMicrophonePermission",
                     .setup = [](rig::LoopRig& r) { r.permission = base::NewError("audio: access denied"); },
                     .error = "audio: access denied",
                     .log = "mic: permission check failed: audio: access denied",
                     .notice = std::string(kMicrophoneRequired)},
        StartFailure{.name = "OneShotNotFound", .one_shot = "  no such mode ",
                     .error = "mode \"no such mode\" not found"},
        StartFailure{.name = "OneShotIncompatible", .one_shot = "German",
                     .error = "mode \"German\" is incompatible with English - Small: "
                              "language \"de\" is not supported by this english-only model",
                     .log = "transcription: blocked incompatible mode mode:german for model " +
                            kEnglishOnly + ": mode \"German\" is incompatible with English - Small: "
                                           "language \"de\" is not supported by this english-only model"},
        StartFailure{.name = "EffectiveModeIncompatible",
                     .setup = [](rig::LoopRig& r) { r.MakeModes({NamedMode("german", "German", "de")}); },
                     .error = "mode \"German\" is incompatible with English - Small: "
                              "language \"de\" is not supported by this english-only model",
                     .log = "transcription: blocked incompatible mode mode:german for model " +
                            kEnglishOnly + ": mode \"German\" is incompatible with English - Small: "
                                           "language \"de\" is not supported by this english-only model",
                     .notice = "mode \"German\" is incompatible with English - Small: "
                               "language \"de\" is not supported by this english-only model"},
        StartFailure{.name = "NoDeviceWithHint",
                     .setup = [](rig::LoopRig& r) {
                       // The backend's error reaches the caller wrapped as "audio: start device:
                       // …". The rig's hint, served through mic_hint, replaces kNoMicrophone as
                       // the notice.
                       r.backend()->SetStartError(base::NewError("audio: No device found"));
                       r.hint = "Choose the desk microphone in the menu.";
                     },
                     .error = "audio: start device: audio: No device found",
                     .log = "failed to start recording: audio: start device: audio: No device found",
                     .notice = "Choose the desk microphone in the menu.",
                     .cue = true},
        StartFailure{.name = "NoDeviceWithoutHint",
                     .setup = [](rig::LoopRig& r) {
                       // With no hint, a missing device falls back to kNoMicrophone.
                       r.backend()->SetStartError(base::NewError("audio: No device found"));
                     },
                     .error = "audio: start device: audio: No device found",
                     .log = "failed to start recording: audio: start device: audio: No device found",
                     .notice = std::string(kNoMicrophone),
                     .cue = true},
        StartFailure{.name = "OtherStartError",
                     .setup = [](rig::LoopRig& r) {
                       // Errors other than a missing device get the generic kStartFailed notice.
                       r.backend()->SetStartError(base::NewError("audio: device busy"));
                     },
                     .error = "audio: start device: audio: device busy",
                     .log = "failed to start recording: audio: start device: audio: device busy",
                     .notice = std::string(kStartFailed),
                     .cue = true}),
    [](const auto& info) { return info.param.name; });

TEST_F(StartTest, StartShowsTheRecordingEverywhere) {
  // Sound and haptics are switched on so the cue and haptic events can be seen.
  rig_.LoadConfig("smart_paste: false\nsound_enabled: true\nhaptic_feedback: true\nmodel: " +
                  kEnglishOnly + "\n");
  LogCapture logs;
  // The true LLM override and the quick_capture mode must both reach the dictation state
  // unchanged.
  ASSERT_FALSE(startDictation(rig_.LoopDeps(), "", true, "quick_capture"));
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateRecording);
  const DictationFields f = rig_.state.Snapshot();
  EXPECT_EQ(f.Mode.id, "plain");
  EXPECT_EQ(f.Status.ModeName, "Plain");
  EXPECT_EQ(f.LLMOverride, true);
  EXPECT_EQ(f.CaptureMode, "quick_capture");
  EXPECT_EQ(rig_.menu.tooltip(), "Talvor — recording");
  EXPECT_THAT(rig_.events.Matching("hud"), ElementsAre("hud Recording"));
  EXPECT_THAT(rig_.events.Matching("cue"), ElementsAre("cue 0"));
  EXPECT_THAT(rig_.events.Matching("haptic"), ElementsAre("haptic 0"));
  EXPECT_TRUE(rig_.registrar.IsRegistered(rig::kCancelCombo));
  EXPECT_THAT(logs.lines(), ::testing::Contains("quick capture started with mode:plain"));
  // The test ends on a cancel so the rig does not close while recording.
  rig_.capturer().Cancel();
}

TEST_F(StartTest, OneShotModeIsUsedAsConfigured) {
  // "auto" is given the name "Any" and the language "detect".
  rig_.MakeModes({NamedMode("plain", "Plain"), NamedMode("auto", "Any", "detect")});
  LogCapture logs;
  // The lowercase ref "any" still selects the mode named "Any", and an empty capture mode becomes
  // "dictation".
  ASSERT_FALSE(startDictation(rig_.LoopDeps(), "any", std::nullopt, ""));
  const DictationFields f = rig_.state.Snapshot();
  EXPECT_EQ(f.Mode.id, "auto");
  EXPECT_EQ(f.Mode.language, "detect");
  EXPECT_EQ(f.CaptureMode, "dictation");
  EXPECT_THAT(logs.lines(), ::testing::Contains("recording started with mode:auto"));
  rig_.capturer().Cancel();
}

TEST_F(StartTest, ReloadAfterIdleUnloadShowsLoadingBeforeTheStartCue) {
  rig_.LoadConfig("smart_paste: false\nsound_enabled: true\nmodel: " + kEnglishOnly + "\n");
  // A 5 s idle unload. Advancing the clock 6 s and waiting for the timers unloads the model, which
  // the live_models check confirms.
  rig_.LoadModel(&rig_.timers, base::kSecond * 5);
  rig_.clock.Advance(base::kSecond * 6);
  rig_.timers.WaitIdle();
  ASSERT_EQ(rig_.recogniser.live_models(), 0);
  const int loads = rig_.recogniser.loads();
  // The probe tags each event with the tooltip at that moment. So "ensure loaded" and the start
  // cue must both happen while the tooltip still reads loading.
  rig_.events.probe = [this] { return "[" + rig_.menu.tooltip() + "]"; };
  LogCapture logs;
  ASSERT_FALSE(startDictation(rig_.LoopDeps(), "", std::nullopt, "dictation"));
  rig_.events.probe = nullptr;
  // Exactly one extra load proves the start reloaded the unloaded model.
  EXPECT_EQ(rig_.recogniser.loads(), loads + 1);
  auto events = rig_.events.events();
  std::erase_if(events, [](const std::string& e) {
    return !base::HasPrefix(e, "ensure loaded") && !base::HasPrefix(e, "cue");
  });
  EXPECT_THAT(events, ElementsAre("ensure loaded [Talvor — loading model…]",
                                  "cue 0 [Talvor — loading model…]"));
  EXPECT_THAT(logs.lines(), ::testing::Contains("model: reloading after idle unload…"));
  rig_.capturer().Cancel();
}

TEST_F(StartTest, FailedReloadReleasesTheSession) {
  rig_.LoadModel(&rig_.timers, base::kSecond * 5);
  rig_.clock.Advance(base::kSecond * 6);
  rig_.timers.WaitIdle();
  // The next load fails, so the reload inside startDictation fails after the session may have been
  // acquired.
  rig_.recogniser.FailLoad("weights unreadable");
  LogCapture logs;
  base::Error err = startDictation(rig_.LoopDeps(), "", std::nullopt, "dictation");
  ASSERT_TRUE(err);
  EXPECT_THAT(LinesStarting(logs, "model: reload failed: "), ::testing::SizeIs(1));
  auto notes = rig_.events.Matching("notify");
  ASSERT_EQ(notes.size(), 1u);
  // The notice carries the same message as the returned error.
  EXPECT_EQ(notes[0], "notify Talvor: Failed to reload model: " + err.message());
  EXPECT_EQ(Count("acquire"), Count("release"));
  // One menu refresh follows the failure.
  EXPECT_THAT(rig_.events.Matching("menu refresh"), ::testing::SizeIs(1));
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
}

// --- stop ---

TEST_F(StartTest, TooShortRecordingIsIgnoredWithTheCapturedCount) {
  ASSERT_FALSE(startDictation(rig_.LoopDeps(), "", std::nullopt, "dictation"));
  // One sample below kMinimumSamples. The stop still returns nil, because a stopped recording is a
  // success whether or not it is transcribed.
  ASSERT_TRUE(rig_.Feed(1'599));
  LogCapture logs;
  ASSERT_FALSE(stopDictation(rig_.LoopDeps(), false));
  EXPECT_THAT(logs.lines(),
              ::testing::Contains("recording ignored: too short to transcribe (1599 samples)"));
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
  EXPECT_EQ(rig_.state.Snapshot().Mode.id, "");
  EXPECT_EQ(Count("acquire"), Count("release"));
  // Processing is shown before the guard rejects the samples, then the HUD closes.
  EXPECT_THAT(rig_.events.Matching("hud"), ElementsAre("hud Recording", "hud Processing", "hud close"));
  EXPECT_TRUE(rig_.recogniser.runs().empty());
  EXPECT_FALSE(rig_.registrar.IsRegistered(rig::kCancelCombo));
}

TEST_F(StartTest, StopHandsTheTrimmedRecordingToTheWorker) {
  rig_.recogniser.AddText("Trimmed words.");
  // The menu's Cleanup is on, but the stop below is passed false. The history entry must follow
  // the stop's flag.
  rig_.cleanup = true;
  ASSERT_FALSE(startDictation(rig_.LoopDeps(), "", std::nullopt, "dictation"));
  ASSERT_TRUE(rig_.Feed(16'000, 0.0f));
  ASSERT_TRUE(rig_.Feed(16'000));
  // 3 s in total, with silence around 1 s of sound, as in the trimming test.
  ASSERT_TRUE(rig_.Feed(16'000, 0.0f));
  LogCapture logs;
  ASSERT_FALSE(stopDictation(rig_.LoopDeps(), false));
  EXPECT_EQ(rig_.menu.tooltip(), "Talvor — transcribing");
  ASSERT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  const auto lines = logs.lines();
  // 48,000 − 22,400 = 25,600 samples are removed, leaving 1.40 s.
  EXPECT_THAT(lines, ::testing::Contains("recording preprocessed from 3.00s to 1.40s (25600 samples "
                                         "removed before Whisper)"));
  EXPECT_THAT(lines, ::testing::Contains("captured 22400 samples (1.4s) — RMS energy: 0.211289 — "
                                         "transcribing..."));
  ASSERT_EQ(rig_.recogniser.runs().size(), 1u);
  EXPECT_EQ(rig_.recogniser.runs()[0].samples, 22'400u);
  EXPECT_THAT(rig_.app.received(), ElementsAre("Trimmed words."));
  auto entries = rig_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  // The duration is taken from the untrimmed 3 s recording, not the 1.4 s sent to the recogniser.
  EXPECT_EQ(entries[0].duration_ms, 3000);
  EXPECT_FALSE(entries[0].llm_enabled);  // the flag given to the stop, not the menu's now
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
}

TEST_F(StartTest, FailedStopReleasesTheSessionOnly) {
  LogCapture logs;
  // Stopping while idle fails, yet the session is still released once and the HUD is never
  // touched.
  base::Error err = stopDictation(rig_.LoopDeps(), false);  // nothing is recording
  ASSERT_TRUE(err);
  EXPECT_THAT(logs.lines(), ::testing::Contains("failed to stop recording: " + err.message()));
  EXPECT_THAT(rig_.events.Matching("release"), ::testing::SizeIs(1));
  EXPECT_THAT(rig_.events.Matching("hud"), IsEmpty());
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
}

}  // namespace
}  // namespace talvor::app
