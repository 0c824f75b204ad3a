#pragma once

// The dictation flow's test rig: a real configuration manager over a config.yaml of the test's
// choosing, a real transcriber on the scripted recogniser, the capturer on the manual capture
// layer, the HUD controller over a recording bridge, a real encrypted history in the temporary
// HOME, and the in-memory pasteboard with its focused application. Every observable step is
// appended to one event list, so tests can check orders across collaborators.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktop.h"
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
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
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
  ~Rig() {
    workers.RequestStop();
    workers.Drain(base::kSecond * 30);
    if (history_) (void)history_->Close();
    if (manager_) manager_->Close();
    if (auto t = slot.Replace(nullptr)) t->Close();
  }

  // A real manager over this config.yaml; no provider keys from the environment.
  config::Manager& LoadConfig(const std::string& yaml) {
    talvor::testing::WriteAll(config_path_, yaml);
    config::ManagerOptions options;
    options.getenv = [](std::string_view) { return std::string(); };
    options.store = std::make_shared<config::ProcessMemoryCredentialStore>();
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
  ui::RecordingHUD hud{hud_sink, {}};
  DictationState state;
  WorkerGroup workers;
  talvor::testing::MemPasteboard pasteboard;
  talvor::testing::FakeFocusedApp app{pasteboard};
  clipboard::Clipboard clip{pasteboard, app, [](base::Duration) {}};
  smartpaste::PasteContext context;

 private:
  std::string config_path_;
  std::unique_ptr<config::Manager> manager_;
  std::shared_ptr<talvor::testing::ManualBackend> backend_ =
      std::make_shared<talvor::testing::ManualBackend>();
  std::unique_ptr<audio::Capturer> capturer_;
  std::unique_ptr<history::Log> history_;
};

}  // namespace talvor::app::rig
