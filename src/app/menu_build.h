#pragma once

// The menu build: when the tray's menu loop is ready it builds the whole menu in a fixed order,
// wires every item to the rest of the application, creates the queues through which clicks, the
// onboarding test and the control API reach the event loop, creates the mode controller, starts
// following the frontmost application and hands everything to the dictation starter. It returns
// quickly: everything slow runs on workers of its own.
//
// It also owns the menu refresh (context items, tray status and Mode submenu in step with the
// dictation), the history-menu refresh and the clean-up flag that the tray, the settings service
// and the dictation flow share.

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/dictation_state.h"
#include "app/event_loop.h"
#include "app/microphone.h"
#include "app/model_selection.h"
#include "app/services.h"
#include "app/starter.h"
#include "app/worker_group.h"
#include "appmode/resolution.h"
#include "base/result.h"
#include "base/stop_signal.h"
#include "base/timer.h"
#include "models/state.h"
#include "proc/runner.h"
#include "ui/export_modes.h"
#include "ui/job_funcs.h"

namespace talvor::appmode {
class Controller;
}
namespace talvor::audio {
class Capturer;
}
namespace talvor::history {
class Log;
}
namespace talvor::ui {
class ContextItem;
class HistoryMenu;
class ModeMenu;
class ModelMenu;
class RecordingHUD;
class Tray;
class WatchFolderMenu;
}  // namespace talvor::ui

namespace talvor::app {

inline constexpr std::string_view kCleanupSaveFailed = "Failed to save cleanup preference.";
inline constexpr std::string_view kModelUpdatesAvailable =
    "Whisper model updates available — check the Models menu";
inline constexpr base::Duration kOnboardingWindowDelay = base::kMillisecond * 250;
inline constexpr int kHistoryMenuEntries = 10;

using FrontmostNowFunc = std::function<base::Result<appmode::App>()>;
using FrontmostWatchFunc = std::function<base::Result<std::function<void()>>(
    std::function<void(const appmode::App&)>)>;
using TranscribeFnBuilder = std::function<ui::TranscribeFunc(
    const config::Manager& cfg, const TranscriberSlot& slot, history::Log* hist,
    std::function<void()> history_changed)>;

struct MenuDeps {
  // What start-up made.
  SettingsService* settings = nullptr;  // may be absent
  ui::Tray* tray = nullptr;
  std::function<void()> open_settings;
  std::function<void()> open_history;
  std::string config_path;
  config::Manager* cfg = nullptr;
  audio::Capturer* capturer = nullptr;
  TranscriberSlot* slot = nullptr;
  history::Log* history = nullptr;      // may be absent
  BatchService* batch = nullptr;
  WatchFolderManager* watch = nullptr;
  OnboardingService* onboarding = nullptr;  // may be absent
  bool onboarding_needed = false;
  ui::RecordingHUD* hud = nullptr;
  std::function<void()>* frontmost_stop = nullptr;  // filled when following starts

  // The layers the wiring runs on; empty members are the process's own.
  Desktop desktop;                        // SystemDesktop()
  WorkerGroup* workers = nullptr;         // required
  base::TimerFactory* timers = nullptr;   // pollers, the window opener, the bridges
  hotkey::Platform hotkey_platform;
  hotkey::Accessibility* access = nullptr;
  ModelEnv models;
  models::RemoteSizeFunc remote_size;     // the model host's published sizes
  std::string cli_link_path;              // clipath::kLinkPath
  std::function<base::Error()> cli_install;  // clipath::Install at the link path
  FrontmostNowFunc frontmost_now;         // appactivation::CurrentFrontmost
  FrontmostWatchFunc frontmost_watch;     // appactivation::WatchFrontmostChanges
  TranscribeFnBuilder transcribe_fn;      // buildTranscribeFn
  WatchDevicesFunc watch_devices;         // audio::WatchDevices
  ui::ExportModesOptions export_options;
  proc::Runner* runner = nullptr;         // "Open Config"; the system runner
  const LLMClientFactory* llm_clients = nullptr;
  const base::Clock* clock = nullptr;
  std::function<base::Error()> ensure_permission;
  std::function<void(const base::Error&)> fatal;  // hotkey registration failure
};

class MenuBuild {
 public:
  explicit MenuBuild(MenuDeps deps);
  // Ends the waits of mode clicks; the workers are the group's.
  ~MenuBuild();
  MenuBuild(const MenuBuild&) = delete;
  MenuBuild& operator=(const MenuBuild&) = delete;

  // The tray's ready callback; builds once.
  void Build();

  void Refresh();
  void RefreshHistory();
  void ClearHistory();
  bool CleanupEnabled() const;
  base::Error SetCleanupEnabled(bool enabled);
  void MakeDefault();
  void ToggleWatchFolder(const std::string& id);
  // The model update check (runs on a worker of its own at build).
  void CheckModelUpdates();
  // A Mode submenu click: the id of the first mode of that name goes to the selection queue.
  void SelectModeNamed(const std::string& name);

  // For start-up and tests.
  const LoopInputs& queues() const { return inputs_; }
  appmode::Controller* modes() const { return modes_.get(); }
  DictationStarter* starter() const { return starter_.get(); }
  ui::ModelMenu* model_menu() const { return model_menu_.get(); }
  ui::HistoryMenu* history_menu() const { return history_menu_.get(); }
  std::function<std::string()> mic_hint() const { return mic_hint_; }
  DictationState& state() { return state_; }

 private:
  void startOnboardingWindow();
  void addCLIItem();
  void startOnboardingModelPoller();
  DictationDeps loopDeps();

  MenuDeps deps_;
  std::once_flag built_;
  base::StopSignal closing_;
  LoopInputs inputs_;
  DictationState state_;

  std::shared_ptr<ui::ContextItem> dictation_item_, quick_item_, default_item_;
  std::function<void(bool)> show_export_;
  std::shared_ptr<std::function<void()>> hide_cli_;
  std::function<std::string()> mic_hint_;
  std::shared_ptr<ui::ModelMenu> model_menu_;
  std::shared_ptr<ui::HistoryMenu> history_menu_;
  std::shared_ptr<ui::WatchFolderMenu> watch_menu_;
  std::shared_ptr<ui::ModeMenu> mode_menu_;
  std::unique_ptr<appmode::Controller> modes_;
  std::unique_ptr<base::Timer> onboarding_window_timer_;
  std::unique_ptr<DictationStarter> starter_;

  // One Refresh at a time: each reads the state and writes the menu whole, so a later reading is
  // never overwritten by an earlier one still being written.
  std::mutex refresh_mu_;

  // The clean-up flag: read under the shared side; the setter runs one call at a time.
  mutable std::shared_mutex cleanup_mu_;
  bool cleanup_ = true;
  std::function<void(bool)> cleanup_toggle_;
  std::mutex cleanup_set_mu_;
};

}  // namespace talvor::app
