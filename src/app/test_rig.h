#pragma once

// The dictation flow's test rig: a real configuration manager over a config.yaml of the test's
// choosing, a real transcriber on the scripted recogniser, the capturer on the manual capture
// layer, the HUD controller over a recording bridge, a real encrypted history in the temporary
// HOME, and the in-memory pasteboard with its focused application. Every observable step is
// appended to one event list, so tests can check orders across collaborators.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktop.h"
#include "app/dictation_flow.h"
#include "appmode/controller.h"
#include "config/keynames.h"
#include "hotkey/manager.h"
#include "testing/fake_clock.h"
#include "testing/fake_key_tap.h"
#include "testing/fake_registrar.h"
#include "testing/fake_timers.h"
#include "ui/menu_model.h"
#include "ui/tray.h"
#include "app/dictation_state.h"
#include "app/transcriber_slot.h"
#include "app/transcription_worker.h"
#include "app/worker_group.h"
#include "audio/capturer.h"
#include "clipboard/clipboard.h"
#include "config/credentials.h"
#include "config/datadir.h"
#include "config/manager.h"
#include "history/log.h"
#include "testing/files.h"
#include "testing/manual_backend.h"
#include "testing/mem_pasteboard.h"
#include "testing/scripted_recogniser.h"
#include "testing/temp_home.h"
#include "transcribe/transcriber.h"
#include "ui/recording_hud.h"
#include "windowing/bridge.h"

namespace talvor::app::rig {

// The bridge of the HUD: "hud <phase>" per render, "hud close" per close.
class EventLog {
 public:
  // When set, each event carries what the probe says about the moment it happened.
  std::function<std::string()> probe;

  void Add(std::string e) {
    if (probe) e += " " + probe();
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }
  // Waits until `n` events begin with `prefix`; false after a generous bound.
  bool WaitFor(std::string_view prefix, std::size_t n = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] {
      std::size_t count = 0;
      for (auto& e : events_) count += e.rfind(prefix, 0) == 0 ? 1 : 0;
      return count >= n;
    });
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> Matching(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& e : events()) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

class HudEvents final : public windowing::HudSink {
 public:
  explicit HudEvents(EventLog& log) : log_(log) {}
  void ShowRecordingHUD(std::string_view phase, std::string_view, std::string_view, std::string_view,
                        std::string_view, std::span<const double>, std::string_view,
                        std::string_view) override {
    log_.Add("hud " + std::string(phase));
  }
  void CloseRecordingHUD() override { log_.Add("hud close"); }

 private:
  EventLog& log_;
};

// A transcriber that reports session changes to the event list and forwards everything else.
class ObservedModel final : public transcribe::RuntimeModel {
 public:
  ObservedModel(std::unique_ptr<transcribe::Transcriber> inner, EventLog& log)
      : inner_(std::move(inner)), log_(log) {}
  bool AcquireSession() override {
    log_.Add("acquire");
    return inner_->AcquireSession();
  }
  void Close() override { inner_->Close(); }
  base::Error EnsureLoaded() override {
    log_.Add("ensure loaded");
    return inner_->EnsureLoaded();
  }
  void ReleaseSession() override {
    log_.Add("release");
    inner_->ReleaseSession();
  }
  base::Result<std::string> Transcribe(const transcribe::TranscribeRequest& r) override {
    return inner_->Transcribe(r);
  }
  base::Result<transcribe::TranscriptResult> TranscribeDetailed(
      const transcribe::TranscribeRequest& r) override {
    return inner_->TranscribeDetailed(r);
  }
  transcribe::Transcriber& inner() { return *inner_; }

 private:
  std::unique_ptr<transcribe::Transcriber> inner_;
  EventLog& log_;
};

class Rig {
 public:
  Rig() {
    config_path_ = config::PrepareDefaultStorage().value();
    std::filesystem::create_directories(std::filesystem::path(config_path_).parent_path());
    capturer_ = audio::Capturer::New(backend_);
  }
  // The capturer on another capture layer.
  void UseBackend(std::shared_ptr<audio::CaptureBackend> backend) {
    capturer_ = audio::Capturer::New(std::move(backend));
  }
  // Delivers n samples of steady sound to the running recording.
  bool Feed(std::size_t n, float level = 0.25f) {
    std::vector<float> samples(n, level);
    return backend_->Feed(samples);
  }
  ~Rig() {
    workers.RequestStop();
    workers.Drain(base::kSecond * 30);
    if (history_) (void)history_->Close();
    if (manager_) manager_->Close();
    if (auto t = slot.Replace(nullptr)) t->Close();
  }

  // A real manager over this config.yaml; no provider keys from the environment.
  // A second call first stops the earlier manager's watcher: it would otherwise pick up the new
  // plain file and encrypt it in place while the new manager reads it. One key store for the rig
  // keeps every file either manager wrote readable.
  config::Manager& LoadConfig(const std::string& yaml) {
    if (manager_) manager_->Close();
    talvor::testing::WriteAll(config_path_, yaml);
    config::ManagerOptions options;
    options.getenv = [](std::string_view) { return std::string(); };
    options.store = credentials_;
    auto m = config::Manager::Load(config_path_, std::move(options));
    EXPECT_TRUE(m.ok()) << m.error().message();
    manager_ = std::move(m).value();
    EXPECT_EQ(manager_->Status().source, "primary") << manager_->Status().message;
    return *manager_;
  }

  // Puts a transcriber on the scripted recogniser into the slot.
  ObservedModel& LoadModel(base::TimerFactory* timers = nullptr, base::Duration idle = {}) {
    const std::string model = talvor::testing::TempHome() + "/ggml-small.bin";
    talvor::testing::WriteAll(model, "m");
    auto t = transcribe::Transcriber::New(model, idle, {&recogniser, timers});
    EXPECT_TRUE(t.ok()) << t.error().message();
    auto observed = std::make_shared<ObservedModel>(std::move(t).value(), events);
    slot.Replace(observed);
    return *observed;
  }

  history::Log& OpenHistory() {
    auto log = history::Open(talvor::testing::TempHome() + "/history-data");
    EXPECT_TRUE(log.ok()) << log.error().message();
    history_ = std::move(log).value();
    return *history_;
  }

  // A capturer in the processing state holding nothing, as a stop leaves it.
  void StopRecording() {
    ASSERT_FALSE(capturer_->Start());
    ASSERT_TRUE(capturer_->Stop().ok());
  }

  DeliveryDeps Deps() {
    DeliveryDeps d;
    d.cfg = manager_.get();
    d.transcriber = &slot;
    d.capturer = capturer_.get();
    d.hud = &hud;
    d.history = history_.get();
    d.state = &state;
    d.menu_refresh = [this] { events.Add("menu refresh"); };
    d.history_menu_refresh = [this] { events.Add("history refresh"); };
    d.desktop = desktop();
    d.workers = &workers;
    return d;
  }

  Desktop desktop() {
    return {
        .paste = [this](std::string_view text, bool local_only,
                        bool preserve) {
          events.Add("paste");
          return clip.Paste(text, local_only, preserve);
        },
        .write_clipboard =
            [this](std::string_view text, bool local_only) {
              events.Add("clipboard write");
              clip.Write(text, local_only);
            },
        .read_context = [this] { return context; },
        .notify = [this](std::string_view title,
                         std::string_view body) { events.Add("notify " + std::string(title) + ": " + std::string(body)); },
        .haptic = [this](haptic::Kind k) { events.Add("haptic " + std::to_string(k)); },
        .play = [this](sound::Cue c) { events.Add("cue " + std::to_string(static_cast<int>(c))); },
    };
  }

  // The history's entries, newest first.
  std::vector<history::Entry> Entries() {
    auto r = history_->Recent(100);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : std::vector<history::Entry>{};
  }

  audio::Capturer& capturer() { return *capturer_; }
  const std::shared_ptr<talvor::testing::ManualBackend>& backend() { return backend_; }
  config::Manager& cfg() { return *manager_; }
  history::Log* history() { return history_.get(); }
  void DropHistory() {
    if (history_) (void)history_->Close();
    history_.reset();
  }

  EventLog events;
  talvor::testing::ScriptedRecogniser recogniser;
  TranscriberSlot slot;
  HudEvents hud_sink{events};
  // The HUD's level poll and timed hide run on these; tests move the clock themselves.
  talvor::testing::FakeClock hud_clock;
  talvor::testing::FakeTimers hud_timers{hud_clock};
  ui::RecordingHUD hud{hud_sink, {}, hud_timers};
  DictationState state;
  WorkerGroup workers;
  talvor::testing::MemPasteboard pasteboard;
  talvor::testing::FakeFocusedApp app{pasteboard};
  clipboard::Clipboard clip{pasteboard, app, [](base::Duration) {}};
  smartpaste::PasteContext context;

 private:
  std::string config_path_;
  std::shared_ptr<config::ProcessMemoryCredentialStore> credentials_ =
      std::make_shared<config::ProcessMemoryCredentialStore>();
  std::unique_ptr<config::Manager> manager_;
  std::shared_ptr<talvor::testing::ManualBackend> backend_ =
      std::make_shared<talvor::testing::ManualBackend>();
  std::unique_ptr<audio::Capturer> capturer_;
  std::unique_ptr<history::Log> history_;
};

inline const config::Combo kToggleCombo{{config::kOptionKey}, 49};           // option+space
inline const config::Combo kPlainToggleCombo{{config::kCmdKey, config::kShiftKey}, 2};  // cmd+shift+d
inline const config::Combo kModeCombo{{config::kCmdKey, config::kShiftKey}, 46};
inline const config::Combo kCancelCombo{{}, 53};
inline const config::Combo kSettingsCombo{{config::kCmdKey}, 43};
inline const config::HoldBinding kPushOption{"option", {}, false};

// The rig with what the event loop adds: the tray on a headless menu, the hotkey manager on the
// fake registrar and key tap, and the mode controller.
class LoopRig : public Rig {
 public:
  ~LoopRig() {
    workers.RequestStop();
    workers.Drain(base::kSecond * 30);
    if (hotkeys) hotkeys->Close();
  }

  hotkey::Manager& MakeHotkeys(const config::Combo& toggle = kToggleCombo,
                               const config::HoldBinding& push = kPushOption) {
    auto m = hotkey::Manager::New(toggle, kModeCombo, kCancelCombo, kSettingsCombo, {}, push,
                                  hotkey::Platform{&registrar, {&tap, &timers, base::kMillisecond * 50}});
    EXPECT_TRUE(m.ok()) << m.error().message();
    hotkeys = std::move(m).value();
    return *hotkeys;
  }

  appmode::Controller& MakeModes(std::vector<mode::Mode> list) {
    modes = std::make_unique<appmode::Controller>(std::move(list), cfg().ModelSize(), cfg().Language());
    return *modes;
  }

  // Configuration, model, history, hotkeys and modes as most loop tests want them.
  void Standard(const std::string& yaml = "smart_paste: false\n") {
    LoadConfig(yaml);
    LoadModel();
    OpenHistory();
    MakeHotkeys();
    MakeModes(cfg().Modes());
  }

  DictationDeps LoopDeps() {
    DictationDeps d;
    d.capturer = &capturer();
    d.transcriber = &slot;
    d.hotkeys = hotkeys.get();
    d.tray = &tray;
    d.hud = &hud;
    d.modes = modes.get();
    d.history = history();
    d.cfg = &cfg();
    d.state = &state;
    d.open_settings = [this] { events.Add("open settings"); };
    d.cleanup_flag = [this] { return cleanup.load(); };
    d.mic_hint = [this] { return hint; };
    d.menu_refresh = [this] { events.Add("menu refresh"); };
    d.history_menu_refresh = [this] { events.Add("history refresh"); };
    d.desktop = desktop();
    d.ensure_permission = [this] { return permission; };
    d.workers = &workers;
    return d;
  }

  base::MainQueue queue;
  ui::MenuModel menu{queue};
  ui::Tray tray{menu};
  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers timers{clock};
  talvor::testing::FakeKeyTap tap;
  talvor::testing::FakeRegistrar registrar;
  std::unique_ptr<hotkey::Manager> hotkeys;
  std::unique_ptr<appmode::Controller> modes;
  std::atomic<bool> cleanup{false};
  std::string hint;
  base::Error permission;
};

}  // namespace talvor::app::rig
