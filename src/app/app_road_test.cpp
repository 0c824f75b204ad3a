// The whole application in this process: start-up on the headless platform, a dictation from
// the toggle hotkey to the focused application and the encrypted history, and Quit.

#include <filesystem>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/event_loop.h"
#include "app/run_app.h"
#include "appmode/controller.h"
#include "audio/capturer.h"
#include "audio/file_backend.h"
#include "audiofile/audiofile.h"
#include "config/datadir.h"
#include "config/keynames.h"
#include "config/manager.h"
#include "history/log.h"
#include "hotkey/manager.h"
#include "testing/files.h"
#include "testing/headless_platform.h"
#include "testing/wav.h"
#include "ui/tray.h"
#include "ui/tray_status.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

const config::Combo kRoadToggle{{config::kOptionKey}, 49};  // the default option+space

// Until the application's own menu wiring is part of the build: the hotkeys and the event loop
// over what start-up hands on, with the tray's idle state as the menu refresh.
class LoopStarter {
 public:
  MenuBuildFunc Build() {
    return [this](const MenuBuildInputs& in) {
      const config::Combos c = in.cfg->Combos();
      combos_ = c;
      auto hk = hotkey::Manager::New(c.toggle, c.mode, c.cancel, c.settings, {}, {},
                                     hotkey::Platform{in.platform->registrar, {in.platform->key_tap, in.platform->timers}});
      ASSERT_TRUE(hk.ok()) << hk.error().message();
      hotkeys_ = std::move(hk).value();
      modes_ = std::make_unique<appmode::Controller>(in.cfg->Modes(), in.cfg->ModelSize(), in.cfg->Language());
      DictationDeps d;
      d.capturer = in.capturer;
      d.transcriber = in.transcriber;
      d.hotkeys = hotkeys_.get();
      d.tray = in.tray;
      d.hud = in.hud;
      d.modes = modes_.get();
      d.history = in.history;
      d.cfg = in.cfg;
      d.state = &state_;
      d.cleanup_flag = [] { return true; };
      ui::Tray* tray = in.tray;
      appmode::Controller* modes = modes_.get();
      audio::Capturer* cap = in.capturer;
      d.menu_refresh = [tray, modes, cap] {
        if (cap->CurrentState() == audio::StateIdle) tray->SetIdle(ui::TrayStatusFromResolution(modes->Resolution()));
      };
      d.history_menu_refresh = [this] { stored_.set_value(); };
      d.desktop = in.desktop;
      d.ensure_permission = [] { return base::Error(); };
      d.workers = in.workers;
      deps_ = d;
      inputs_ = LoopInputs::WithActions(hotkeys_->C());
      loop_ = std::thread([this] { runEventLoop(deps_, inputs_); });
      // The loop ends with the first closing step, as frontmost tracking would.
      *in.frontmost_stop = [this] {
        inputs_.toggles.Close();
        loop_.join();
        hotkeys_->Close();
      };
    };
  }
  bool WaitStored() { return stored_future_.wait_for(std::chrono::seconds(30)) == std::future_status::ready; }
  config::Combos combos() const { return combos_; }

 private:
  config::Combos combos_;
  std::unique_ptr<hotkey::Manager> hotkeys_;
  std::unique_ptr<appmode::Controller> modes_;
  DictationState state_;
  DictationDeps deps_;
  LoopInputs inputs_ = LoopInputs::WithActions(base::Chan<hotkey::Action>(1));
  std::thread loop_;
  std::promise<void> stored_;
  std::future<void> stored_future_ = stored_.get_future();
};

TEST(AppRoadTest, ToggleSpeakToggleThenQuit) {
  const std::string config_path = config::PrepareDefaultStorage().value();
  const std::string dir = fs::path(config_path).parent_path().string();
  const std::string models = dir + "/models";
  testing::WriteAll(config_path, "models_dir: " + models + "\nmodel: small\nsmart_paste: false\nsound_enabled: true\n");
  testing::WriteAll(dir + "/state.json", "{\"onboarding_version\": 1}\n");
  std::string model_path;
  {
    auto cfg = config::Manager::Load(config_path).value();
    model_path = cfg->ModelPath();
    cfg->Close();
  }
  fs::create_directories(fs::path(model_path).parent_path());
  testing::WriteAll(model_path, "");
  fs::resize_file(model_path, 1 << 20);

  std::vector<int16_t> pcm(16'000 * 2);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i % 40 < 20) ? 8000 : -8000);
  const std::string wav = dir + "/speech.wav";
  testing::WriteAll(wav, testing::Wav16(pcm, 16'000, 1));
  auto samples = audiofile::Decode(wav);
  ASSERT_TRUE(samples.ok()) << samples.error().message();
  auto file = std::make_shared<audio::FileBackend>(*samples, "speech.wav");
  file->SetPaced(false);

  testing::HeadlessPlatform p;
  p.SetCaptureBackend(file);
  p.recogniser_fake.AddText("um hello world");
  p.pasteboard_fake.Put({clipboard::PasteboardItem{{{std::string(clipboard::kPlainTextType), "earlier"}}}});
  LoopStarter starter;
  AppParts parts;
  parts.menu_build = starter.Build();
  std::promise<void> ready;
  MenuBuildFunc build = parts.menu_build;
  parts.menu_build = [&](const MenuBuildInputs& in) {
    build(in);
    ready.set_value();
  };
  auto status = std::async(std::launch::async, [&] { return runApp(p, config_path, parts); });
  ASSERT_EQ(ready.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  ASSERT_TRUE(p.registrar_fake.Fire(kRoadToggle));
  ASSERT_TRUE(p.hud_phases().WaitFor("Recording"));
  ASSERT_TRUE(file->WaitDrained(1, base::kSecond * 30));
  ASSERT_TRUE(p.registrar_fake.Fire(kRoadToggle));
  ASSERT_TRUE(starter.WaitStored());

  EXPECT_THAT(p.focused_app.received(), ElementsAre("Um hello world."));
  EXPECT_EQ(p.pasteboard_fake.ReadText(), "earlier");
  ASSERT_TRUE(p.hud_phases().WaitFor("hidden"));
  EXPECT_THAT(p.hud_phases().values(), ElementsAre("Recording", "Processing", "hidden"));
  ASSERT_TRUE(p.cues().WaitFor("1"));
  // Each cue plays on a task of its own, so two close together may land in either order.
  EXPECT_THAT(p.cues().values(), UnorderedElementsAre("0", "1"));

  const ui::ItemId quit = p.menu_model().Find("Quit");
  ASSERT_NE(quit, 0);
  ASSERT_TRUE(p.menu_model().WaitForListener(quit, base::kSecond * 30));
  ASSERT_TRUE(p.menu_model().Click(quit));
  ASSERT_EQ(status.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(status.get(), 0);
  EXPECT_FALSE(fs::exists(dir + "/runtime-control.json"));

  const auto tips = p.tooltips().values();
  ASSERT_GE(tips.size(), 4u) << ::testing::PrintToString(tips);
  EXPECT_THAT(std::vector<std::string>(tips.end() - 4, tips.end()),
              ElementsAre("Talvor — idle", "Talvor — recording", "Talvor — transcribing", "Talvor — idle"));

  auto log = history::Open(dir).value();
  auto recent = log->Recent(1).value();
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].source, "voice");
  EXPECT_EQ(recent[0].processed_text, "Um hello world.");
  EXPECT_EQ(recent[0].duration_ms, 2000);
}

// The same road with other recordings: start-up, one recording of `samples`, then Quit.
class RoadVariant : public ::testing::Test {
 protected:
  void Start(std::vector<float> samples) {
    config_path_ = config::PrepareDefaultStorage().value();
    dir_ = fs::path(config_path_).parent_path().string();
    testing::WriteAll(config_path_, "model: small\nsmart_paste: false\nsound_enabled: true\n");
    testing::WriteAll(dir_ + "/state.json", "{\"onboarding_version\": 1}\n");
    std::string model_path;
    {
      auto cfg = config::Manager::Load(config_path_).value();
      model_path = cfg->ModelPath();
      cfg->Close();
    }
    fs::create_directories(fs::path(model_path).parent_path());
    testing::WriteAll(model_path, "");
    fs::resize_file(model_path, 1 << 20);
    file_ = std::make_shared<audio::FileBackend>(std::move(samples), "speech");
    file_->SetPaced(false);
    p_.SetCaptureBackend(file_);
    AppParts parts;
    MenuBuildFunc build = starter_.Build();
    parts.menu_build = [this, build](const MenuBuildInputs& in) {
      build(in);
      ready_.set_value();
    };
    status_ = std::async(std::launch::async, [this, parts] { return runApp(p_, config_path_, parts); });
    ASSERT_EQ(ready_.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  void Record() {
    ASSERT_TRUE(p_.registrar_fake.Fire(starter_.combos().toggle));
    ASSERT_TRUE(p_.hud_phases().WaitFor("Recording"));
    ASSERT_TRUE(file_->WaitDrained(1, base::kSecond * 30));
  }
  int Quit() {
    const ui::ItemId quit = p_.menu_model().Find("Quit");
    EXPECT_NE(quit, 0);
    EXPECT_TRUE(p_.menu_model().WaitForListener(quit, base::kSecond * 30));
    EXPECT_TRUE(p_.menu_model().Click(quit));
    EXPECT_EQ(status_.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return status_.get();
  }
  std::vector<history::Entry> Entries() {
    auto log = history::Open(dir_).value();
    return log->Recent(10).value();
  }
  static std::vector<float> Tone(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = (i % 40 < 20) ? 0.25f : -0.25f;
    return v;
  }

  testing::HeadlessPlatform p_;
  LoopStarter starter_;
  std::shared_ptr<audio::FileBackend> file_;
  std::string config_path_, dir_;
  std::promise<void> ready_;
  std::future<int> status_;
};

TEST_F(RoadVariant, SixtySecondsRunAsThreeWindowsAndOneEntry) {
  p_.recogniser_fake.AddText("first part");
  p_.recogniser_fake.AddText("second part");
  p_.recogniser_fake.AddText("third part");
  Start(Tone(16'000 * 60));
  Record();
  ASSERT_TRUE(p_.registrar_fake.Fire(starter_.combos().toggle));
  ASSERT_TRUE(starter_.WaitStored());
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
  ASSERT_TRUE(p_.registrar_fake.Fire(starter_.combos().cancel));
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
  p_.recogniser_fake.AddText("[BLANK_AUDIO]");
  Start(std::vector<float>(16'000 * 2, 0.0f));
  Record();
  ASSERT_TRUE(p_.registrar_fake.Fire(starter_.combos().toggle));
  ASSERT_TRUE(p_.hud_phases().WaitFor("hidden"));
  EXPECT_EQ(Quit(), 0);
  EXPECT_TRUE(p_.focused_app.received().empty());
  EXPECT_TRUE(Entries().empty());
  ASSERT_TRUE(p_.cues().WaitFor("1"));
  EXPECT_THAT(p_.cues().values(), UnorderedElementsAre("0", "1"));
}

}  // namespace
}  // namespace talvor::app
