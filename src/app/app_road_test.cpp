// The whole application in this process: start-up on the headless platform with the
// application's own menu wiring and dictation starter, a dictation from the toggle hotkey (or
// the menu, or the command line) to the focused application and the encrypted history, and Quit.

#include <filesystem>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run_app.h"
#include "audio/file_backend.h"
#include "audiofile/audiofile.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/log.h"
#include "runtimecontrol/client.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "testing/headless_platform.h"
#include "testing/run_talvor.h"
#include "testing/wav.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

constexpr std::string_view kRoadConfig = "model: small\nsmart_paste: false\nsound_enabled: true\n";

// One run of the application: a home with config.yaml, state.json (onboarding done) and a
// sparse model file, runApp on its own thread, a recording fed from a file.
class RoadRig : public ::testing::Test {
 protected:
  // The directory of the config path is the application's home: state.json, the history and
  // runtime-control.json are all looked up there.
  void SetUp() override {
    config_path_ = config::PrepareDefaultStorage().value();
    dir_ = fs::path(config_path_).parent_path().string();
    fs::create_directories(dir_);
  }

  // status_ is invalid if Start never launched runApp or once Quit has called get(), so only a run
  // still going is stopped here. Without this, the std::async future would block in its destructor
  // until runApp returned.
  void TearDown() override {
    // A failed assertion before Quit must not leave the application running past the test.
    if (status_.valid() && status_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      p_.menu_model().Quit();
      status_.wait();
    }
  }

  // Starts the application and waits until its hotkeys and its control bridges are in place.
  void Start(std::vector<float> samples, std::string_view config_text = kRoadConfig) {
    // A failed ASSERT here only returns from Start, so the test body goes on and TearDown stops
    // whatever was started.
    testing::WriteAll(config_path_, std::string(config_text));
    testing::WriteAll(dir_ + "/state.json", "{\"onboarding_version\": 1}\n");
    ASSERT_EQ(testing::ReadAll(config_path_), config_text);
    std::string model_path;
    {
      // The configuration is loaded only to learn the model path and the key combinations, and is
      // closed before runApp opens it.
      auto cfg = config::Manager::Load(config_path_).value();
      model_path = cfg->ModelPath();
      combos_ = cfg->Combos();
      cfg->Close();
    }
    // A sparse file of 1 << 20 = 1,048,576 bytes sits where the configured model path points, so a
    // model file exists without real model data.
    fs::create_directories(fs::path(model_path).parent_path());
    testing::WriteAll(model_path, "");
    fs::resize_file(model_path, 1 << 20);
    // Every recording in the run reads from this one backend, which plays the given samples with
    // pacing turned off.
    file_ = std::make_shared<audio::FileBackend>(std::move(samples), "speech");
    file_->SetPaced(false);
    p_.SetCaptureBackend(file_);

    // Only the menu builder is wrapped, so the test learns when the menu exists. The promise's
    // set_value throws if the builder runs a second time.
    AppParts parts = DefaultAppParts();
    MenuBuildFunc build = parts.menu_build;
    parts.menu_build = [this, build](const MenuBuildInputs& in) {
      build(in);
      ready_.set_value();
    };
    // parts is copied into the thread's lambda, and runApp's exit status comes back through
    // status_.
    status_ = std::async(std::launch::async, [this, parts] { return runApp(p_, config_path_, parts); });
    ASSERT_EQ(ready_.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A built menu does not mean the hotkeys are in place, so the toggle's registration is polled
    // separately.
    ASSERT_TRUE(testing::WaitUntil([&] { return p_.registrar_fake.IsRegistered(combos_.toggle); }));
    // The bridges are installed after the hotkeys; until then the endpoint answers 503.
    ASSERT_TRUE(testing::WaitUntil([&] { return runtimecontrol::getDictationStatus(dir_).ok(); }));
  }

  // The drain count is cumulative over a run, so a second dictation in the same run waits for 2.
  void Record() {
    ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
    ASSERT_TRUE(p_.hud_phases().WaitFor("Recording"));
    ASSERT_TRUE(file_->WaitDrained(1, base::kSecond * 30));
  }

  // The dictation is over: the HUD went away and the tray is idle again.
  void WaitFinished() {
    ASSERT_TRUE(p_.hud_phases().WaitFor("hidden"));
    // The idle tooltip already appeared once at start-up, so its second appearance marks the end
    // of the first dictation.
    ASSERT_TRUE(p_.tooltips().WaitFor("Talvor — idle", 2));
  }

  // Find returns 0 for a missing title. Waiting for a listener as well keeps a click from landing
  // before the item reacts. ASSERT cannot be used in a function returning a value, so on a timeout
  // this returns 0 with a failure recorded.
  ui::ItemId WaitItem(std::string_view title) {
    ui::ItemId id = 0;
    EXPECT_TRUE(testing::WaitUntil([&] { return (id = p_.menu_model().Find(title)) != 0; })) << title;
    EXPECT_TRUE(p_.menu_model().WaitForListener(id, base::kSecond * 30)) << title;
    return id;
  }

  // get() leaves status_ invalid, so TearDown does not quit again, and the runtime-control file
  // must be gone once runApp has returned.
  int Quit() {
    EXPECT_TRUE(p_.menu_model().Click(WaitItem("Quit")));
    EXPECT_EQ(status_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const int status = status_.get();
    EXPECT_FALSE(fs::exists(dir_ + "/runtime-control.json"));
    return status;
  }

  // The Mode submenu marks the mode in effect.
  bool ModeChecked(std::string_view name) {
    // A title that is not in the menu counts as unchecked.
    const ui::ItemId id = p_.menu_model().Find(name);
    return id != 0 && p_.menu_model().Item(id).checked;
  }

  // Recent lists newest first, as the mode test relies on: the later dictation is entry 0.
  std::vector<history::Entry> Entries() {
    auto log = history::Open(dir_).value();
    return log->Recent(10).value();
  }

  // A square wave with a period of 40 samples, 20 at +0.25 and then 20 at −0.25; at 16 kHz that is
  // a 400 Hz tone.
  static std::vector<float> Tone(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (i % 40 < 20) ? 0.25f : -0.25f;
    return v;
  }

  testing::HeadlessPlatform p_;
  std::shared_ptr<audio::FileBackend> file_;
  std::string config_path_, dir_;
  config::Combos combos_;
  std::promise<void> ready_;
  std::future<int> status_;
};

using AppRoadTest = RoadRig;
using RoadVariant = RoadRig;

TEST_F(AppRoadTest, ToggleSpeakToggleThenQuit) {
  // Two seconds at 16 kHz mono is 32,000 samples of a ±8000 square wave; it is written as a WAV
  // and decoded, so this run's audio passes through the file decoder.
  std::vector<int16_t> pcm(16'000 * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 40 < 20) ? 8000 : -8000);
  const std::string wav = dir_ + "/speech.wav";
  testing::WriteAll(wav, testing::Wav16(pcm, 16'000, 1));
  auto samples = audiofile::Decode(wav);
  ASSERT_TRUE(samples.ok()) << samples.error().message();

  p_.recogniser_fake.AddText("um hello world");
  // The pasteboard holds "earlier" beforehand and is expected to hold it again after the dictation
  // has been pasted.
  p_.pasteboard_fake.Put({clipboard::PasteboardItem{{{std::string(clipboard::kPlainTextType), "earlier"}}}});
  Start(*samples, "models_dir: " + dir_ + "/models\n" + std::string(kRoadConfig));
  Record();
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
  WaitFinished();

  // The recogniser's "um hello world" reaches the focused application capitalised and ending in a
  // full stop.
  EXPECT_THAT(p_.focused_app.received(), ElementsAre("Um hello world."));
  EXPECT_EQ(p_.pasteboard_fake.ReadText(), "earlier");
  EXPECT_THAT(p_.hud_phases().values(), ElementsAre("Recording", "Processing", "hidden"));
  ASSERT_TRUE(p_.cues().WaitFor("1"));
  // Each cue plays on a task of its own, so two close together may land in either order.
  EXPECT_THAT(p_.cues().values(), UnorderedElementsAre("0", "1"));

  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(p_.exits().empty());
  const auto tips = p_.tooltips().values();
  // Other tooltips may come first, so only the last four, one full
  // idle–recording–transcribing–idle cycle, are compared.
  ASSERT_GE(tips.size(), 4u) << ::testing::PrintToString(tips);
  EXPECT_THAT(std::vector<std::string>(tips.end() - 4, tips.end()),
              ElementsAre("Talvor — idle", "Talvor — recording", "Talvor — transcribing", "Talvor — idle"));

  auto recent = Entries();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].source, "voice");
  EXPECT_EQ(recent[0].processed_text, "Um hello world.");
  // 32,000 samples at 16 kHz give the 2000 ms stored.
  EXPECT_EQ(recent[0].duration_ms, 2000);
}

TEST_F(RoadVariant, TheFrontApplicationOfThePlatformChoosesTheMode) {
  // The editor is in front from the start, so the mode listing its bundle id is in effect before
  // any dictation; Plain lists no application.
  p_.workspace_fake.SetFront(appactivation::RunningApp{"com.example.editor", "Editor", ""});
  p_.recogniser_fake.AddText("first note");
  p_.recogniser_fake.AddText("second note");
  Start(Tone(16'000),
        std::string(kRoadConfig) +
            "modes:\n"
            "  - id: plain\n    name: Plain\n    language: global\n"
            "  - id: notes\n    name: Editor Notes\n    language: global\n"
            "    apps: [{bundle_id: com.example.editor}]\n");
  EXPECT_TRUE(ModeChecked("Editor Notes"));
  EXPECT_FALSE(ModeChecked("Plain"));
  Record();
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
  WaitFinished();

  // Another application comes to the front: the next dictation follows it.
  p_.workspace_fake.Activate(appactivation::RunningApp{"com.example.terminal", "Terminal", ""});
  // The menu moves the check one item at a time, so wait for both halves of the change.
  ASSERT_TRUE(testing::WaitUntil([&] { return ModeChecked("Plain") && !ModeChecked("Editor Notes"); }));
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
  // The phase and drain recorders keep the first dictation's values, so the second dictation waits
  // for a count of 2.
  ASSERT_TRUE(p_.hud_phases().WaitFor("Recording", 2));
  ASSERT_TRUE(file_->WaitDrained(2, base::kSecond * 30));
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
  ASSERT_TRUE(p_.hud_phases().WaitFor("hidden", 2));
  EXPECT_EQ(Quit(), 0);

  auto entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  // Newest first: the second dictation, made with the terminal in front, is entry 0.
  EXPECT_EQ(entries[1].mode_name, "Editor Notes");
  EXPECT_EQ(entries[0].mode_name, "Plain");
}

TEST_F(RoadVariant, SixtySecondsRunAsThreeWindowsAndOneEntry) {
  p_.recogniser_fake.AddText("first part");
  p_.recogniser_fake.AddText("second part");
  p_.recogniser_fake.AddText("third part");
  // Sixty seconds at 16 kHz is 960,000 samples. ChunkWindows splits that into windows starting at
  // 0, 320,000 and 640,000, one recogniser run each, yet the result is one paste and one entry of
  // 60,000 ms.
  Start(Tone(16'000 * 60));
  Record();
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
  WaitFinished();
  EXPECT_EQ(p_.recogniser_fake.runs().size(), 3u);
  EXPECT_EQ(Quit(), 0);
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].duration_ms, 60'000);
  EXPECT_THAT(p_.focused_app.received(), ElementsAre(entries[0].processed_text));
}

TEST_F(RoadVariant, CancelDiscardsTheRecording) {
  Start(Tone(16'000));
  Record();
  // The cancel combination ends the recording in place of the toggle: the HUD shows Cancelled, cue
  // "2" plays, and nothing is recognised, pasted or stored.
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.cancel));
  ASSERT_TRUE(p_.hud_phases().WaitFor("hidden"));
  EXPECT_THAT(p_.hud_phases().values(), ElementsAre("Recording", "Cancelled", "hidden"));
  ASSERT_TRUE(p_.cues().WaitFor("2"));
  EXPECT_THAT(p_.cues().values(), UnorderedElementsAre("0", "2"));
  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(p_.recogniser_fake.runs().empty());
  EXPECT_TRUE(p_.focused_app.received().empty());
  EXPECT_TRUE(Entries().empty());
}

TEST_F(RoadVariant, AllSilencePastesAndStoresNothing) {
  // With only the blank-audio marker as text, nothing is pasted or stored, though the stop cue
  // still plays.
  p_.recogniser_fake.AddText("[BLANK_AUDIO]");
  Start(std::vector<float>(16'000 * 2, 0.0f));
  Record();
  ASSERT_TRUE(p_.registrar_fake.Fire(combos_.toggle));
  WaitFinished();
  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(p_.focused_app.received().empty());
  EXPECT_TRUE(Entries().empty());
  ASSERT_TRUE(p_.cues().WaitFor("1"));
  EXPECT_THAT(p_.cues().values(), UnorderedElementsAre("0", "1"));
}

TEST_F(RoadVariant, QuickCaptureFromTheMenuGoesToTheInboxNotTheFocusedApp) {
  p_.recogniser_fake.AddText("buy more coffee");
  Start(Tone(16'000 * 2));
  // The menu's own items start and stop this recording, and its entry goes to the review inbox
  // with source quick_capture instead of being pasted.
  ASSERT_TRUE(p_.menu_model().Click(WaitItem("Quick Capture")));
  ASSERT_TRUE(p_.hud_phases().WaitFor("Recording"));
  ASSERT_TRUE(file_->WaitDrained(1, base::kSecond * 30));
  ASSERT_TRUE(p_.menu_model().Click(WaitItem("Stop Recording")));
  WaitFinished();
  EXPECT_EQ(Quit(), 0);

  EXPECT_TRUE(p_.focused_app.received().empty());
  auto log = history::Open(dir_).value();
  auto inbox = log->ReviewInbox(10);
  ASSERT_TRUE(inbox.ok()) << inbox.error().message();
  ASSERT_EQ(inbox->size(), 1u);
  EXPECT_EQ((*inbox)[0].entry.source, "quick_capture");
  EXPECT_EQ((*inbox)[0].entry.processed_text, "Buy more coffee.");
  EXPECT_EQ((*inbox)[0].entry.duration_ms, 2000);
}

TEST_F(RoadVariant, CommandLineStartAndStopReachTheRunningApplication) {
  p_.recogniser_fake.AddText("hello from the command line");
  Start(Tone(16'000));
  // The command-line tool runs against the same configuration, and so against the same home as the
  // running application.
  const auto started = testing::RunTalvor({"dictation", "start", "--config", config_path_});
  EXPECT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(started.out, "dictation started\n");
  ASSERT_TRUE(p_.hud_phases().WaitFor("Recording"));
  ASSERT_TRUE(file_->WaitDrained(1, base::kSecond * 30));

  // Held, so the stop's answer is taken while the recording is being transcribed.
  p_.recogniser_fake.Block();
  const auto stopped = testing::RunTalvor({"dictation", "stop", "--config", config_path_});
  p_.recogniser_fake.Unblock();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "dictation stopped; transcription in progress\n");
  WaitFinished();
  EXPECT_EQ(Quit(), 0);

  EXPECT_THAT(p_.focused_app.received(), ElementsAre("Hello from the command line."));
  auto entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "voice");
  EXPECT_EQ(entries[0].processed_text, "Hello from the command line.");
  // 16,000 samples at 16 kHz give 1000 ms.
  EXPECT_EQ(entries[0].duration_ms, 1000);
  // Once the application has quit, the command line says so.
  const auto after = testing::RunTalvor({"dictation", "status", "--config", config_path_});
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.err, "dictation: Talvor is not running\n");
}

}  // namespace
}  // namespace talvor::app
