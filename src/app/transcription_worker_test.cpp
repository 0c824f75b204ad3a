/*
 * Tests for runTranscription and runHistoryTask on a rig that supplies a scripted recogniser,
 * pasteboard, target application, history log and event recorder. Each test loads a YAML
 * configuration and scripts the recogniser's answers. It then runs one delivery through the
 * fixture's Run, which also waits for any spawned history task. Finally it checks the log lines,
 * pasted text, clipboard, history entries and the ordered event list. The cases cover chunking,
 * the finish order, the clean-up override, language resolution, quick capture, paste failures and
 * smart paste.
 */
#include "app/transcription_worker.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "app/test_rig.h"
#include "base/strings.h"
#include "history/collection.h"
#include "processing/fake_processor_test.h"
#include "testing/log_capture.h"

namespace talvor::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using talvor::testing::LogCapture;

mode::Mode PlainMode(std::string language = "en") {
  mode::Mode m;
  m.id = "plain";
  m.name = "Plain";
  m.language = std::move(language);
  return m;
}

// Sets captured equal to the sample count, so the stored duration is samples / 16. For example,
// 32,000 samples give 2000 ms, unless a test overrides captured.
TranscriptionJob Job(std::size_t samples, std::string capture = "dictation") {
  TranscriptionJob job;
  job.mode = PlainMode();
  job.samples.assign(samples, 0.25f);
  job.capture_mode = std::move(capture);
  job.captured = static_cast<std::int64_t>(samples);
  return job;
}

bool Contains(const std::vector<std::string>& lines, std::string_view text) {
  for (auto& l : lines) {
    if (l == text) return true;
  }
  return false;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& lines, std::string_view p) {
  std::vector<std::string> out;
  for (auto& l : lines) {
    if (base::HasPrefix(l, p)) out.push_back(l);
  }
  return out;
}

class WorkerTest : public ::testing::Test {
 protected:
  // Runs one delivery and waits for the history task it may have started.
  void Run(TranscriptionJob job) {
    runTranscription(deps_, std::move(job));
    EXPECT_THAT(rig_.workers.Drain(base::kSecond * 30), IsEmpty());
  }
  // Builds the rig in a fixed order: configuration, model, history (optional), then a stopped
  // recording so the capturer is in its processing phase for finish to end. Deps are taken last,
  // so they point at everything set up here.
  void Prepare(const std::string& yaml, bool history = true) {
    rig_.LoadConfig(yaml);
    rig_.LoadModel();
    if (history) rig_.OpenHistory();
    rig_.StopRecording();
    deps_ = rig_.Deps();
  }

  rig::Rig rig_;
  DeliveryDeps deps_;
};

// 960,000 samples is 60 s at 16 kHz. The expected window sizes add to 1,120,000, which is more
// than the recording, so the windows overlap. The second answer fails, so only two texts are
// stitched, yet both still reach the paste and the history entry.
TEST_F(WorkerTest, FailingMiddleChunkIsSkippedAndTheRestDelivered) {
  Prepare("smart_paste: false\n");
  rig_.recogniser.AddText("Alpha beta gamma");
  talvor::testing::ScriptedAnswer failing;
  failing.error = "failed to process audio";
  rig_.recogniser.AddAnswer(failing);
  rig_.recogniser.AddText("delta epsilon");
  LogCapture logs;
  Run(Job(960'000));

  const auto lines = logs.lines();
  EXPECT_TRUE(Contains(lines, "chunking: 3 chunks for 60.0s of audio"));
  EXPECT_TRUE(Contains(lines,
                       "transcription chunk 2/3: transcribe: process: failed to process audio (skipped)"));
  EXPECT_TRUE(Contains(lines, "transcription: stitched 2 chunk(s) into final transcript"));
  std::vector<size_t> sizes;
  for (auto& r : rig_.recogniser.runs()) sizes.push_back(r.samples);
  EXPECT_THAT(sizes, ElementsAre(400'000u, 400'000u, 320'000u));
  ASSERT_EQ(rig_.app.received().size(), 1u);
  EXPECT_THAT(rig_.app.received()[0], HasSubstr("Alpha beta gamma"));
  EXPECT_THAT(rig_.app.received()[0], HasSubstr("delta epsilon"));
  auto entries = rig_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].processed_text, rig_.app.received()[0]);
}

// 400,000 samples (25 s) still fit in one window. The recording is handed over whole, and no
// chunking line is logged.
TEST_F(WorkerTest, OneWindowLogsNoChunking) {
  Prepare("smart_paste: false\n");
  rig_.recogniser.AddText("Hello there.");
  LogCapture logs;
  Run(Job(400'000));
  EXPECT_THAT(WithPrefix(logs.lines(), "chunking:"), IsEmpty());
  EXPECT_EQ(rig_.recogniser.runs().size(), 1u);
  EXPECT_THAT(rig_.app.received(), ElementsAre("Hello there."));
}

// One sample past a single window's size yields two chunks. Both fail as no speech, so texts stays
// empty and the early finish runs. Nothing is pasted or stored, the clipboard is untouched, and
// the capturer still returns to idle.
TEST_F(WorkerTest, NoSpeechInAnyChunkTouchesNothingButStillFinishes) {
  Prepare("smart_paste: false\n");
  rig_.recogniser.AddText("[BLANK_AUDIO]");
  rig_.pasteboard.Put({clipboard::PasteboardItem{{{"public.utf8-plain-text", "before"}}}});
  const int writes = rig_.pasteboard.writes();
  LogCapture logs;
  Run(Job(400'001));

  const auto lines = logs.lines();
  EXPECT_TRUE(Contains(lines, "transcription chunk 1/2: transcribe: no speech detected (skipped)"));
  EXPECT_TRUE(Contains(lines, "transcription chunk 2/2: transcribe: no speech detected (skipped)"));
  EXPECT_TRUE(Contains(lines, "transcription: no speech detected"));
  EXPECT_EQ(rig_.pasteboard.writes(), writes);
  EXPECT_THAT(rig_.app.received(), IsEmpty());
  EXPECT_THAT(rig_.Entries(), IsEmpty());
  EXPECT_EQ(rig_.pasteboard.ReadText(), "before");
  EXPECT_EQ(rig_.capturer().CurrentState(), audio::StateIdle);
  EXPECT_THAT(rig_.events.events(), ElementsAre("release", "hud close", "menu refresh"));
}

// The probe tags each event with whether the dictation state is cleared and with the capturer's
// state. This shows the release runs while the state is still set, the HUD closes after the clear
// but before idle, and the menu refresh comes after idle.
TEST_F(WorkerTest, FinishReleasesClearsHidesThenGoesIdleThenRefreshes) {
  Prepare("smart_paste: false\n");
  rig_.recogniser.AddText("hello");
  ui::TrayStatus status;
  status.ModeName = "Plain";
  rig_.state.Set({.Mode = PlainMode(), .Status = status, .LLMOverride = true,
                  .CaptureMode = "dictation"});
  rig_.hud.ShowProcessing(status);
  rig_.events.probe = [this] {
    const auto s = rig_.state.Snapshot();
    const bool clear = s.Mode.id.empty() && s.Status.ModeName.empty() && !s.LLMOverride &&
                       s.CaptureMode.empty();
    return std::string(clear ? "cleared " : "set ") +
           std::string(audio::String(rig_.capturer().CurrentState()));
  };
  Run(Job(16'000));
  rig_.events.probe = nullptr;
  auto events = rig_.events.events();
  // Drops events that belong to delivery rather than to finish, leaving only the three finish
  // steps to compare.
  std::erase_if(events, [](const std::string& e) {
    return base::HasPrefix(e, "hud Processing") || base::HasPrefix(e, "paste") ||
           base::HasPrefix(e, "history") || base::HasPrefix(e, "haptic");
  });
  EXPECT_THAT(events, ElementsAre("release set processing", "hud close cleared processing",
                                  "menu refresh cleared idle"));
}

// The case's runs value is the expected outcome, override_.value_or(flag): the override wins
// whenever it holds a value.
struct LLMCase {
  std::string name;
  std::optional<bool> override_;
  bool flag;
  bool runs;
};

class WorkerLLMTest : public WorkerTest, public ::testing::WithParamInterface<LLMCase> {};

TEST_P(WorkerLLMTest, OverrideDecidesTheCleanUpElseTheFlag) {
  const LLMCase& c = GetParam();
  // The fake processor returns text with a comma, so whether the delivered text has it shows
  // whether clean-up ran.
  auto processor = std::make_shared<processing::FakeProcessor>(std::string("Hello there, world."));
  LLMClientFactory clients;
  clients.ollama = [&](const OllamaClientArgs&) { return processor; };
  Prepare("smart_paste: false\nllm_backend: ollama\nollama:\n    model: llama-m\n");
  deps_.llm_clients = &clients;
  rig_.recogniser.AddText("Hello there world.");
  // Set before Run, because runTranscription reads the override once at its start.
  rig_.state.Update([&](DictationFields& f) { f.LLMOverride = c.override_; });
  auto job = Job(16'000);
  job.cleanup_flag = c.flag;
  LogCapture logs;
  Run(std::move(job));

  EXPECT_EQ(processor->calls().size(), c.runs ? 1u : 0u);
  EXPECT_EQ(Contains(logs.lines(), "llm: cleanup applied"), c.runs);
  const std::string expected = c.runs ? "Hello there, world." : "Hello there world.";
  EXPECT_THAT(rig_.app.received(), ElementsAre(expected));
  auto entries = rig_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].processed_text, expected);
  EXPECT_EQ(entries[0].llm_enabled, c.override_.value_or(c.flag));
  EXPECT_EQ(entries[0].llm_provider, "ollama");
  EXPECT_EQ(entries[0].llm_model, "llama-m");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerLLMTest,
    ::testing::Values(LLMCase{"OverrideOnFlagOff", true, false, true},
                      LLMCase{"OverrideOffFlagOn", false, true, false},
                      LLMCase{"NoOverrideFlagOn", std::nullopt, true, true},
                      LLMCase{"NoOverrideFlagOff", std::nullopt, false, false}),
    [](const auto& info) { return info.param.name; });

// The clean-up fails, so the processing falls back to the replacement text. "world" becomes
// "planet" and is delivered. The cleanup log line is absent because the processed text equals the
// replacement text, while raw_text keeps the recogniser's words.
TEST_F(WorkerTest, FailingCleanUpDeliversTheReplacementText) {
  auto processor = std::make_shared<processing::FakeProcessor>(base::NewError("llm: timeout"));
  LLMClientFactory clients;
  clients.ollama = [&](const OllamaClientArgs&) { return processor; };
  Prepare("smart_paste: false\nllm_backend: ollama\nollama:\n    model: llama-m\n"
        "replacements:\n    - from: world\n      to: planet\n");
  deps_.llm_clients = &clients;
  rig_.recogniser.AddText("Hello world.");
  auto job = Job(16'000);
  job.cleanup_flag = true;
  LogCapture logs;
  Run(std::move(job));

  EXPECT_EQ(processor->calls().size(), 1u);
  const auto lines = logs.lines();
  EXPECT_TRUE(Contains(lines, "processing: deterministic replacements applied"));
  EXPECT_FALSE(Contains(lines, "llm: cleanup applied"));
  EXPECT_THAT(rig_.app.received(), ElementsAre("Hello planet."));
  auto entries = rig_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].processed_text, "Hello planet.");
  EXPECT_EQ(entries[0].raw_text, "Hello world.");
}

struct LanguageCase {
  std::string name;
  std::string selection;
  std::string want;
};

class WorkerLanguageTest : public WorkerTest, public ::testing::WithParamInterface<LanguageCase> {};

// With the global language set to de: "detect" resolves to "auto", "global" resolves to de, and a
// fixed code passes through unchanged to the recogniser.
TEST_P(WorkerLanguageTest, SelectionResolvedAgainstTheGlobalLanguage) {
  Prepare("smart_paste: false\nlanguage: de\n");
  rig_.recogniser.AddText("hallo");
  auto job = Job(16'000);
  job.mode.language = GetParam().selection;
  Run(std::move(job));
  ASSERT_EQ(rig_.recogniser.runs().size(), 1u);
  EXPECT_EQ(rig_.recogniser.runs()[0].language, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerLanguageTest,
                         ::testing::Values(LanguageCase{"Detect", "detect", "auto"},
                                           LanguageCase{"Global", "global", "de"},
                                           LanguageCase{"Fixed", "fr", "fr"}),
                         [](const auto& info) { return info.param.name; });

// Only 16,000 samples (1 s) are transcribed, but captured is 40,000. The duration is therefore
// 40,000 * 1000 / 16,000 = 2500 ms, showing it comes from captured rather than from the samples. A
// dictation is added to history normally, so the inbox stays empty.
TEST_F(WorkerTest, DictationIsPastedAndStoredAsVoiceWithTheCapturedDuration) {
  Prepare("smart_paste: false\nhaptic_feedback: true\n");
  rig_.recogniser.AddText("Stored words.");
  rig_.pasteboard.Put({clipboard::PasteboardItem{{{"public.utf8-plain-text", "kept"}}}});
  auto job = Job(16'000);
  job.captured = 40'000;  // trimmed from 2.5 s of recording
  Run(std::move(job));

  EXPECT_THAT(rig_.app.received(), ElementsAre("Stored words."));
  EXPECT_EQ(rig_.pasteboard.ReadText(), "kept");
  EXPECT_THAT(rig_.events.Matching("haptic"), ElementsAre("haptic 1"));
  EXPECT_THAT(rig_.events.Matching("history refresh"), ::testing::SizeIs(1));
  auto entries = rig_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "voice");
  EXPECT_EQ(entries[0].duration_ms, 2500);
  EXPECT_EQ(entries[0].mode_name, "Plain");
  EXPECT_EQ(entries[0].language, "en");
  auto inbox = rig_.history()->CountFilteredByCollection("", "", "", history::kInboxCollectionID,
                                                         base::Time{}, base::Time{});
  ASSERT_TRUE(inbox.ok());
  EXPECT_EQ(*inbox, 0);
}

// A quick capture is never delivered: no chord and no pasteboard write means no paste, and no
// haptic is played. Its entry lands in the inbox with 32,000 samples giving 2000 ms.
TEST_F(WorkerTest, QuickCaptureGoesToTheInboxUnpasted) {
  Prepare("smart_paste: false\nhaptic_feedback: true\n");
  rig_.recogniser.AddText("Remember the milk.");
  const int writes = rig_.pasteboard.writes();
  Run(Job(32'000, "quick_capture"));

  EXPECT_THAT(rig_.app.received(), IsEmpty());
  EXPECT_THAT(rig_.app.chords(), IsEmpty());
  EXPECT_EQ(rig_.pasteboard.writes(), writes);
  EXPECT_THAT(rig_.events.Matching("haptic"), IsEmpty());
  auto entries = rig_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "quick_capture");
  EXPECT_EQ(entries[0].duration_ms, 2000);
  auto inbox = rig_.history()->CountFilteredByCollection("", "", "", history::kInboxCollectionID,
                                                         base::Time{}, base::Time{});
  ASSERT_TRUE(inbox.ok());
  EXPECT_EQ(*inbox, 1);
}

// Without a history log, the quick capture's text goes straight to the clipboard. It is local only
// because universal_clipboard is false, and the notification is sent even though notifications are
// disabled. No history task runs, so there is no history refresh.
TEST_F(WorkerTest, QuickCaptureWithoutHistoryEndsOnTheClipboard) {
  Prepare("smart_paste: false\nnotifications_enabled: false\nuniversal_clipboard: false\n",
        /*history=*/false);
  rig_.recogniser.AddText("Remember the milk.");
  Run(Job(32'000, "quick_capture"));

  EXPECT_THAT(rig_.app.received(), IsEmpty());
  EXPECT_EQ(rig_.pasteboard.ReadText(), "Remember the milk.");
  EXPECT_TRUE(rig_.pasteboard.local_only());
  EXPECT_THAT(rig_.events.Matching("notify"),
              ElementsAre("notify Talvor: Quick capture couldn't be saved to history. The text "
                          "was copied to the clipboard."));
  EXPECT_THAT(rig_.events.Matching("history refresh"), IsEmpty());
}

// Closing the history first makes the inbox write fail. The failure is logged, the text goes to
// the clipboard with a notification, and the history menu is still refreshed once.
TEST_F(WorkerTest, QuickCaptureWhoseWriteFailsEndsOnTheClipboard) {
  Prepare("smart_paste: false\n");
  rig_.recogniser.AddText("Remember the milk.");
  ASSERT_FALSE(rig_.history()->Close());
  LogCapture logs;
  Run(Job(32'000, "quick_capture"));

  EXPECT_THAT(WithPrefix(logs.lines(), "history: write failed: "), ::testing::SizeIs(1));
  EXPECT_EQ(rig_.pasteboard.ReadText(), "Remember the milk.");
  EXPECT_THAT(rig_.events.Matching("notify"), ::testing::SizeIs(1));
  EXPECT_THAT(rig_.events.Matching("history refresh"), ::testing::SizeIs(1));
}

// The clipboard fallback and its notification apply only to quick captures, so a dictation without
// history is just pasted.
TEST_F(WorkerTest, DictationWithoutHistoryIsStillPasted) {
  Prepare("smart_paste: false\n", /*history=*/false);
  rig_.recogniser.AddText("Just paste.");
  Run(Job(16'000));
  EXPECT_THAT(rig_.app.received(), ElementsAre("Just paste."));
  EXPECT_THAT(rig_.events.Matching("notify"), IsEmpty());
  EXPECT_THAT(rig_.events.Matching("history refresh"), IsEmpty());
}

// The paste error is logged and the haptic is skipped. The clipboard still holds the text, and the
// history entry is stored regardless of the paste outcome.
TEST_F(WorkerTest, FailedPasteIsLoggedAndPlaysNoHaptic) {
  Prepare("smart_paste: false\nhaptic_feedback: true\n");
  rig_.recogniser.AddText("Words.");
  rig_.app.FailWith(base::NewError("post event refused"));
  LogCapture logs;
  Run(Job(16'000));

  EXPECT_TRUE(Contains(logs.lines(), "paste: clipboard: paste: post event refused"));
  EXPECT_THAT(rig_.events.Matching("haptic"), IsEmpty());
  EXPECT_EQ(rig_.pasteboard.ReadText(), "Words.");
  EXPECT_EQ(rig_.Entries().size(), 1u);
}

// Smart paste adapts the text to the caret context only for the paste. The caret follows "and
// the", so the delivered text is " next words", while the history keeps the unadapted processed
// text.
TEST_F(WorkerTest, SmartPasteAdaptsToTheCaret) {
  Prepare("smart_paste: true\n");
  rig_.recogniser.AddText("Next words.");
  rig_.context = {.Before = "and the", .After = "", .SelectionLength = 0, .Supported = true};
  Run(Job(16'000));
  ASSERT_EQ(rig_.app.received().size(), 1u);
  EXPECT_EQ(rig_.app.received()[0], " next words");
  EXPECT_EQ(rig_.Entries()[0].processed_text, "Next words.");
}

}  // namespace
}  // namespace talvor::app
