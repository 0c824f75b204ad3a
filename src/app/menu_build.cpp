/*
 * Builds the tray menu once and connects it to the dictation loop, the settings service and the
 * stored state. The constructor fills unset dependencies with system defaults. Build then, inside
 * call_once, adds tray items in a fixed order, restores the clean-up flag and last mode from
 * state.json, creates the mode controller and finally hands queues, menus and loop dependencies to
 * a DictationStarter that runs behind a gate. Tray callbacks post tokens or mode ids on the
 * LoopInputs queues, start work on deps_.workers, or call back into Refresh, RefreshHistory,
 * SetCleanupEnabled and the other members. Those members, and the loop, share the clean-up flag
 * under cleanup_mu_.
 */
#include "app/menu_build.h"

#include <sys/stat.h>

#include <utility>

#include "app/poller.h"
#include "app/upload_transcribe.h"
#include "appactivation/frontmost.h"
#include "appmode/controller.h"
#include "audio/capturer.h"
#include "base/log.h"
#include "clipath/clipath.h"
#include "config/manager.h"
#include "config/state_update.h"
#include "history/log.h"
#include "logsafe/logsafe.h"
#include "models/state.h"
#include "onboarding/paths.h"
#include "ui/submenus.h"
#include "ui/tray.h"
#include "ui/tray_status.h"

namespace talvor::app {

MenuBuild::MenuBuild(MenuDeps deps)
    : deps_(std::move(deps)), inputs_(LoopInputs::WithActions(base::Chan<hotkey::Action>())) {
  // An unset notify is taken as an unset desktop, and the whole desktop is replaced.
  if (!deps_.desktop.notify) deps_.desktop = SystemDesktop();
  if (!deps_.timers) deps_.timers = &base::SystemTimers();
  if (deps_.cli_link_path.empty()) deps_.cli_link_path = std::string(clipath::kLinkPath);
  if (!deps_.cli_install) {
    // The link path is copied into the installer, so it fixes the path as resolved just above.
    deps_.cli_install = [path = deps_.cli_link_path] { return clipath::Install(path); };
  }
  if (!deps_.frontmost_now) deps_.frontmost_now = [] { return appactivation::CurrentFrontmost(); };
  if (!deps_.frontmost_watch) {
    deps_.frontmost_watch = [](std::function<void(const appmode::App&)> cb) {
      return appactivation::WatchFrontmostChanges(std::move(cb));
    };
  }
  if (!deps_.transcribe_fn) deps_.transcribe_fn = buildTranscribeFn;
  deps_.models = deps_.models.Resolved();
}

// Closing closing_ on destruction ends waiting through the signal that SelectModeNamed passes to
// Send.
MenuBuild::~MenuBuild() { closing_.Close(); }

// Reads modes_ and mic_hint_, so it is useful only after Build has created them, as step 22 does.
// The callbacks capture this, so MenuBuild must outlive the loop.
DictationDeps MenuBuild::loopDeps() {
  DictationDeps d;
  d.capturer = deps_.capturer;
  d.transcriber = deps_.slot;
  d.tray = deps_.tray;
  d.hud = deps_.hud;
  d.modes = modes_.get();
  d.history = deps_.history;
  d.cfg = deps_.cfg;
  d.state = &state_;
  d.open_settings = deps_.open_settings;
  d.cleanup_flag = [this] { return CleanupEnabled(); };
  d.mic_hint = mic_hint_;
  d.menu_refresh = [this] { Refresh(); };
  d.history_menu_refresh = [this] { RefreshHistory(); };
  d.desktop = deps_.desktop;
  d.ensure_permission = deps_.ensure_permission;
  d.workers = deps_.workers;
  d.llm_clients = deps_.llm_clients;
  d.clock = deps_.clock;
  return d;
}

void MenuBuild::Build() {
  // call_once makes every later Build a no-op.
  std::call_once(built_, [this] {
    ui::Tray& tray = *deps_.tray;
    config::Manager& cfg = *deps_.cfg;

    // 1. Settings and history windows, or the configuration file without the service.
    if (deps_.settings) {
      tray.AddOpenSettingsItem(deps_.open_settings);
      tray.AddOpenHistoryItem(deps_.open_history);
    } else {
      // Without the settings service there is an item that opens the configuration file through
      // the injected runner, or the system runner when none is given.
      tray.AddOpenConfigItem(deps_.config_path, deps_.runner ? *deps_.runner : proc::SystemRunner());
    }

    // 2-4. The queues exist; a click offers a token and drops it when one is waiting.
    dictation_item_ = tray.AddContextItem([q = inputs_.toggles] { q.TrySend({}); });
    quick_item_ = tray.AddContextItem([q = inputs_.quick_captures] { q.TrySend({}); });

    // 5. Onboarding's test dictation goes through the toggle queue.
    if (deps_.onboarding) {
      deps_.onboarding->SetCapturerToggleFunc([q = inputs_.toggles] {
        q.TrySend({});
        return base::Error();
      });
      // The window opens after kOnboardingWindowDelay rather than during Build.
      if (deps_.onboarding_needed) startOnboardingWindow();
    }

    // 6. Export Built-in Modes, shown only while the configuration has no modes of its own.
    show_export_ = tray.AddExportModesItem(deps_.config_path, deps_.export_options);
    if (cfg.HasCustomModes()) show_export_(false);

    // 7. Add CLI to Path.
    addCLIItem();

    // 8. Clean-up.
    {
      bool initial = true;
      // Clean-up defaults to on when state.json can't be loaded; otherwise it follows
      // cleanup_disabled inverted.
      auto st = config::LoadState(cfg.Dir());
      if (st.ok()) initial = !st.value().cleanup_disabled;
      {
        std::unique_lock lock(cleanup_mu_);
        cleanup_ = initial;
      }
      auto toggle = tray.AddCleanupToggle(initial, [this](bool enabled) {
        if (base::Error err = SetCleanupEnabled(enabled)) {
          base::Logf("cleanup: save failed: {}", err.message());
          deps_.desktop.notify(kNotificationTitle, kCleanupSaveFailed);
        }
      });
      {
        // The toggle is stored under the same lock SetCleanupEnabled reads it with, since settings
        // may call in from another thread.
        std::unique_lock lock(cleanup_mu_);
        cleanup_toggle_ = std::move(toggle);
      }
      if (deps_.settings) {
        deps_.settings->SetCleanupStateFuncs([this] { return CleanupEnabled(); },
                                             [this](bool v) { return SetCleanupEnabled(v); });
      }
    }

    // 9-10. Microphone.
    tray.AddSeparator();
    // mic_hint_ must be set before loopDeps copies it in step 22.
    mic_hint_ = setupMicrophone({.capturer = deps_.capturer,
                                 .data_dir = cfg.Dir(),
                                 .tray = &tray,
                                 .onboarding_needed = deps_.onboarding_needed,
                                 .workers = deps_.workers,
                                 .watch_devices = deps_.watch_devices,
                                 .timers = deps_.timers});

    // 11. Models.
    model_menu_ = tray.AddModelMenu(models::LocalStatuses(cfg.ModelsDir()), cfg.ModelSize(),
                                    [this](const std::string& id) {
                                      // Model selection runs on a worker, not on the tray
                                      // callback's thread, with the id copied into the task.
                                      deps_.workers->Spawn("model select", [this, id](const base::StopSignal&) {
                                        handleModelSelect(id, *deps_.cfg, *model_menu_, *deps_.slot, deps_.models);
                                      });
                                    });
    deps_.workers->Spawn("model update check", [this](const base::StopSignal&) { CheckModelUpdates(); });
    if (deps_.onboarding_needed) startOnboardingModelPoller();

    // 12. History.
    history_menu_ = tray.AddHistoryMenu([this](const std::string& text) {
      deps_.desktop.write_clipboard(text, !deps_.cfg->UniversalClipboard());
    });
    // History is read only after history_menu_ exists; RefreshHistory does nothing without it.
    if (deps_.history) RefreshHistory();
    auto history_changed = [this] { RefreshHistory(); };
    // Batch, watch and settings each refresh the menu after changing history.
    if (deps_.batch) deps_.batch->SetHistoryChangedFunc(history_changed);
    if (deps_.watch) deps_.watch->SetHistoryChangedFunc(history_changed);
    if (deps_.settings) deps_.settings->SetHistoryChangedFunc(history_changed);
    if (deps_.history) history_menu_->AddClearItem([this] { ClearHistory(); });

    // 13. Uploads of the settings page.
    if (deps_.settings) {
      deps_.settings->SetTranscribeFunc(
          deps_.transcribe_fn(cfg, *deps_.slot, deps_.history, history_changed));
    }

    // 14. Watched folders.
    watch_menu_ = tray.AddWatchFolderMenu(cfg.WatchFolders(),
                                          [this](const std::string& id) { ToggleWatchFolder(id); });

    // 15. The mode controller.
    modes_ = std::make_unique<appmode::Controller>(cfg.Modes(), cfg.ModelSize(), cfg.Language());
    if (auto st = config::LoadState(cfg.Dir()); st.ok() && !st.value().last_mode.empty()) {
      // The last manual mode saved in state.json is restored by reference.
      modes_->SetManualByRef(st.value().last_mode);
    }
    if (auto app = deps_.frontmost_now(); app.ok()) {
      modes_->SetCurrentApp(app.value());
    } else {
      base::Logf("appactivation: current frontmost app unavailable: {}", app.error().message());
    }

    // 16-17. The Mode submenu.
    mode_menu_ = tray.AddModeMenu(ui::ModeItems(modes_->AllModes()),
                                  [this](const std::string& name) { SelectModeNamed(name); });

    // 18. Make default.
    default_item_ = tray.AddContextItem([this] { MakeDefault(); });

    // 19. The mode resolution for the settings page.
    if (deps_.settings) deps_.settings->SetModeResolutionFunc([this] { return modes_->Resolution(); });

    // 20. Follow the frontmost application.
    auto stop = deps_.frontmost_watch([this](const appmode::App& app) {
      modes_->SetCurrentApp(app);
      Refresh();
    });
    // The stop handle is stored only when the caller gave a place for it; a failed watch is just
    // logged.
    if (!stop.ok()) {
      base::Logf("appactivation: watch unavailable: {}", stop.error().message());
    } else if (deps_.frontmost_stop) {
      *deps_.frontmost_stop = std::move(stop).value();
    }

    // 21.
    Refresh();

    // 22. The dictation starter behind its trust gate.
    StarterDeps sd;
    sd.loop = loopDeps();
    sd.queues = inputs_;
    sd.batch = deps_.batch;
    sd.watch = deps_.watch;
    sd.settings = deps_.settings;
    sd.onboarding = deps_.onboarding;
    sd.model_menu = model_menu_.get();
    sd.watch_menu = watch_menu_.get();
    sd.export_visible = show_export_;
    sd.hotkey_platform = deps_.hotkey_platform;
    sd.models = deps_.models;
    sd.timers = deps_.timers;
    sd.fatal = deps_.fatal;
    // The starter is built before the gate so the gate's callback can call Start on it at any
    // time.
    starter_ = std::make_unique<DictationStarter>(std::move(sd));
    gateDictationStarter({.onboarding_active = deps_.onboarding_needed,
                          .onboarding_service = deps_.onboarding != nullptr,
                          .access = deps_.access,
                          .workers = deps_.workers,
                          .timers = deps_.timers},
                         [this] { starter_->Start(); });
  });
}

void MenuBuild::startOnboardingWindow() {
  OnboardingService* service = deps_.onboarding;
  // The timer is kept in a field, and the callback captures the service pointer, not this.
  onboarding_window_timer_ = deps_.timers->AfterFunc(kOnboardingWindowDelay, [service] {
    if (base::Error err = service->OpenWindow()) base::Logf("onboarding: open window: {}", err.message());
  });
}

void MenuBuild::addCLIItem() {
  struct stat st;
  // stat follows symlinks, so an existing link hides the item, while a dangling link leaves it
  // shown.
  if (::stat(deps_.cli_link_path.c_str(), &st) == 0) return;
  // The click handler needs the hide function that AddCLIPathItem itself returns. A shared holder
  // is captured first and filled after the call.
  hide_cli_ = std::make_shared<std::function<void()>>();
  auto hide = hide_cli_;
  *hide_cli_ = deps_.tray->AddCLIPathItem([this, hide] {
    if (base::Error err = deps_.cli_install()) {
      base::Logf("cli: symlink failed: {}", err.message());
      return;
    }
    base::Logf("cli: symlink created at {}", logsafe::Path(deps_.cli_link_path));
    // The item is hidden only after a successful install; after a failure it stays for another
    // try.
    if (*hide) (*hide)();
  });
}

void MenuBuild::startOnboardingModelPoller() {
  // Checked every second. The check returns false while onboarding is still needed or its state
  // can't be read, and true once the model menu and transcriber are reconciled.
  spawnPoller(*deps_.workers, "onboarding model poll", *deps_.timers, base::kSecond, [this] {
    auto needed = onboarding::NeedsOnboarding(deps_.cfg->Dir());
    if (!needed.ok()) {
      base::Logf("onboarding: could not refresh completion state: {}", needed.error().message());
      return false;
    }
    if (needed.value()) return false;
    reconcileModelMenuAndTranscriber(*deps_.cfg, model_menu_.get(), *deps_.slot,
                                     kModelReasonOnboarding, deps_.models);
    return true;
  });
}

void MenuBuild::Refresh() {
  if (!modes_) return;
  // Serializes refreshes from the tray, the frontmost watcher and the loop, which can arrive on
  // different threads.
  std::lock_guard serial(refresh_mu_);
  const appmode::Resolution res = modes_->Resolution();
  switch (deps_.capturer->CurrentState()) {
    case audio::StateRecording:
      dictation_item_->Set("Stop Dictation", "Stop recording and transcribe the captured audio", true);
      dictation_item_->SetEnabled(true);
      quick_item_->Set("Stop Recording", "Stop the active recording", true);
      quick_item_->SetEnabled(true);
      break;
    case audio::StateProcessing:
      dictation_item_->Set("Transcribing…", "Talvor is still processing the last dictation", true);
      dictation_item_->SetEnabled(false);
      quick_item_->Set("Quick Capture", "Talvor is still processing the last recording", true);
      quick_item_->SetEnabled(false);
      break;
    // Only the idle branch updates the tray's status. Recording and processing change just the two
    // items.
    default:
      deps_.tray->SetIdle(ui::TrayStatusFromResolution(res));
      dictation_item_->Set("Start Dictation", "Start recording with " + res.effective_mode.name, true);
      dictation_item_->SetEnabled(true);
      quick_item_->Set("Quick Capture", "Record a thought or idea directly into history", true);
      quick_item_->SetEnabled(true);
      break;
  }
  mode_menu_->Rebuild(ui::ModeItems(modes_->AllModes()), res.effective_mode.name);
  if (res.persistence_available) {
    // The label falls back to the bundle id when the app has no name.
    const std::string& app =
        res.current_app.name.empty() ? res.current_app.bundle_id : res.current_app.name;
    default_item_->Set("Make default for " + app, "Persist the current mode for this app", true);
  } else {
    // The item is blanked, with false as the third argument, when no mode can be persisted for the
    // current app.
    default_item_->Set("", "", false);
  }
}

void MenuBuild::RefreshHistory() {
  if (!deps_.history || !history_menu_) return;
  auto recent = deps_.history->Recent(kHistoryMenuEntries);
  // After a read failure the menu keeps its previous entries.
  if (!recent.ok()) {
    base::Logf("history: read failed: {}", recent.error().message());
    return;
  }
  std::vector<ui::HistoryEntry> entries;
  entries.reserve(recent.value().size());
  for (const auto& e : recent.value()) entries.push_back({e.processed_text, e.mode_name, e.timestamp});
  history_menu_->Update(entries);
}

void MenuBuild::ClearHistory() {
  if (!deps_.history) return;
  if (base::Error err = deps_.history->Clear()) {
    base::Logf("history: clear failed: {}", err.message());
    return;
  }
  base::LogLine("history: cleared");
  RefreshHistory();
}

bool MenuBuild::CleanupEnabled() const {
  std::shared_lock lock(cleanup_mu_);
  return cleanup_;
}

base::Error MenuBuild::SetCleanupEnabled(bool enabled) {
  // One call at a time, so the flag and state.json cannot end up disagreeing.
  std::lock_guard serial(cleanup_set_mu_);
  bool old;
  std::function<void(bool)> toggle;
  {
    std::unique_lock lock(cleanup_mu_);
    // The previous value is kept so a failed save can be rolled back.
    old = cleanup_;
    cleanup_ = enabled;
    toggle = cleanup_toggle_;
  }
  // The tray is updated outside the lock and before the save, even when the value is unchanged.
  if (toggle) toggle(enabled);
  // An unchanged value skips the write to state.json.
  if (enabled == old) return {};
  base::Error err = config::UpdateState(deps_.cfg->Dir(),
                                        [enabled](config::State& st) { st.cleanup_disabled = !enabled; });
  // Example: enabling from false when the write fails puts cleanup_ back to false, calls
  // toggle(false) and returns the error for the caller to report.
  if (err) {
    {
      std::unique_lock lock(cleanup_mu_);
      cleanup_ = old;
    }
    if (toggle) toggle(old);
    return err;
  }
  base::Logf("cleanup: {}", enabled ? "enabled" : "disabled");
  return {};
}

void MenuBuild::SelectModeNamed(const std::string& name) {
  // Ids, not names, go to the queue: a name could equal another mode's id, which a reference
  // lookup tries first.
  for (const mode::Mode& m : modes_->AllModes()) {
    // The first mode with that name is used; an unknown name sends nothing.
    if (m.name == name) {
      inputs_.selections.Send(m.id, closing_);
      return;
    }
  }
}

void MenuBuild::MakeDefault() {
  const appmode::Resolution res = modes_->Resolution();
  // Requires a persistable resolution and a bundle id to key the assignment by.
  if (!res.persistence_available || res.current_app.bundle_id.empty()) return;
  config::Manager& cfg = *deps_.cfg;
  // The manual mode, not the effective one, is assigned to the current app.
  base::Error err = cfg.AssignAppToMode(
      res.manual_mode.id, {res.current_app.bundle_id, res.current_app.name, res.current_app.path, ""});
  if (err) {
    base::Logf("mode: persist app default failed: {}", err.message());
    if (cfg.NotificationsEnabled()) {
      deps_.desktop.notify(kNotificationTitle, "Failed to save app default: " + err.message());
    }
    return;
  }
  // After saving, the override is dropped and the controller reloads modes, model and language
  // from the reloaded configuration before the menu is refreshed.
  modes_->ClearOverride();
  cfg.ReloadNow();
  modes_->ReloadModes(cfg.Modes());
  modes_->SetModelID(cfg.ModelSize());
  modes_->SetGlobalLanguage(cfg.Language());
  Refresh();
  if (cfg.NotificationsEnabled()) {
    deps_.desktop.notify(kNotificationTitle,
                         "Saved " + res.manual_mode.name + " for " + res.current_app.name);
  }
}

void MenuBuild::ToggleWatchFolder(const std::string& id) {
  config::WebConfig wc = deps_.cfg->WebConfig();
  // Works on a copy. Only the first folder with the id is flipped and written back; an unknown id
  // writes nothing.
  for (auto& f : wc.watch_folders) {
    if (f.id != id) continue;
    f.enabled = !f.enabled;
    if (base::Error err = deps_.cfg->WriteWebConfig(wc)) {
      base::Logf("watch folders: toggle {} failed: {}", id, err.message());
    }
    return;
  }
}

void MenuBuild::CheckModelUpdates() {
  const std::string dir = deps_.cfg->ModelsDir();
  // Remote statuses use the injected size lookup when one is given.
  const auto remote = deps_.remote_size ? models::AllStatuses(dir, deps_.remote_size) : models::AllStatuses(dir);
  std::vector<models::ModelStatus> list = models::LocalStatuses(dir);
  bool updates = false;
  for (auto& s : list) {
    s.has_update = false;
    for (const auto& r : remote) {
      // Remote entries are matched by size, and the first match supplies has_update; a model with
      // no match gets false.
      if (r.size == s.size) {
        s.has_update = r.has_update;
        break;
      }
    }
    updates |= s.installed && s.has_update;
  }
  model_menu_->Update(list, deps_.cfg->ModelSize());
  // Only an installed model with an update sets the flag and sends the notification; this method
  // never clears the flag.
  if (updates) {
    model_menu_->SetHasUpdates(true);
    deps_.desktop.notify(kNotificationTitle, kModelUpdatesAvailable);
  }
}

}  // namespace talvor::app
