/*
 * Turns a configuration change event into calls on the parts that own each changed setting.
 * handleConfigChange tests the flags one after another and reads hotkeys and LLM settings from the
 * current config::Manager rather than from the event. It hands slow work to the worker group:
 * model changes go to ModelChanger, the mode reload goes out as a send on the selection queue, and
 * the time-out is set on the held transcriber. ModelChanger::Change numbers each request and
 * spawns run, which holds a mutex for its whole body. Optional dependencies are tested before use,
 * while cfg, workers and slot are used directly.
 */
#include "app/config_changes.h"

#include <utility>

#include "app/desktop.h"
#include "appmode/controller.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "config/manager.h"
#include "hotkey/manager.h"
#include "models/catalog.h"
#include "transcribe/transcriber.h"
#include "ui/recording_hud.h"
#include "ui/submenus.h"
#include "ui/tray.h"

namespace talvor::app {
namespace {

// The transcriber behind the slot's model, for the operations only it has.
transcribe::Transcriber* asTranscriber(const TranscriberSlot::Ptr& p) {
  // Yields null when the slot is empty or holds a model of another type; callers treat null as
  // nothing to do.
  return dynamic_cast<transcribe::Transcriber*>(p.get());
}

}  // namespace

HotkeyBindings currentHotkeyCombos(const config::Manager& cfg) {
  const config::Combos combos = cfg.Combos();
  HotkeyBindings b;
  b.toggle = combos.toggle;
  b.mode = combos.mode;
  b.cancel = combos.cancel;
  b.settings = combos.settings;
  // The HoldBinding takes the configured quick-capture text together with the pair
  // QuickCaptureCombo returns; push-to-talk is built the same way.
  auto [quick, quick_is_combo] = cfg.QuickCaptureCombo();
  b.quick_capture = {cfg.QuickCapture(), quick, quick_is_combo};
  auto [push, push_is_combo] = cfg.PushToTalkCombo();
  b.push_to_talk = {cfg.PushToTalk(), push, push_is_combo};
  return b;
}

DisplayTargets DisplayTargetsOf(ui::Tray& tray, ui::RecordingHUD& hud) {
  // The lambdas hold the tray and the HUD by reference, so both must outlive the returned targets.
  return {
      .tray_visible = [&tray](bool v) { tray.SetVisible(v); },
      .tray_style = [&tray](const std::string& s) { tray.SetStyle(s); },
      .hud_enabled = [&hud](bool v) { hud.SetEnabled(v); },
      .hud_layout = [&hud](const std::string& s) { hud.SetLayout(s); },
      .hud_style = [&hud](const std::string& s) { hud.SetStyle(s); },
  };
}

// The environment is resolved once here and reused by every change.
ModelChanger::ModelChanger(ModelChangeDeps deps) : deps_(std::move(deps)), env_(deps_.env.Resolved()) {}

void ModelChanger::Change(std::string model_path) {
  // fetch_add returns the old value, so the first change gets generation 1 and latest_ always
  // holds the newest generation.
  const std::uint64_t gen = latest_.fetch_add(1) + 1;
  // The worker captures this, so the changer must outlive every worker it spawned.
  deps_.workers->Spawn("model change", [this, gen, path = std::move(model_path)](const base::StopSignal&) {
    run(gen, path);
  });
}

void ModelChanger::run(std::uint64_t gen, const std::string& path) {
  // Runs wait for each other here, so a run that was overtaken while it waited returns at once
  // without doing anything.
  std::lock_guard serial(serial_);
  if (stale(gen)) return;  // a newer change follows and does everything this one would

  const config::Manager& cfg = *deps_.cfg;
  const std::string dir = cfg.ModelsDir();
  std::string downloaded;
  // This destructor updates the model menu on every return path, including a failed download. It
  // is declared after dir and downloaded, so both are still alive when it runs.
  struct Final {
    std::function<void()> fn;
    ~Final() { fn(); }
  } final{[&] {
    if (deps_.model_menu) deps_.model_menu->Update(modelMenuStatuses(dir, downloaded), cfg.ModelSize());
  }};

  auto exists = base::PathExists(path);
  // The download starts only when the existence check succeeds and reports no file; a failed check
  // goes straight on to loading.
  if (exists.ok() && !exists.value()) {
    const std::string id = cfg.ModelSize();
    const std::string display = models::DisplayName(id);
    base::Logf("config: model {} not found — downloading", id);
    env_.notify(kNotificationTitle, "Downloading " + display + " model…");
    ui::ModelMenu* menu = deps_.model_menu;
    // The progress callback copies the menu pointer, which may be null, and the id.
    base::Error err = env_.download(id, dir, [menu, id](double f) {
      if (menu) menu->SetDownloadProgress(id, f);
    });
    if (err) {
      base::Logf("config: model download failed: {}", err.message());
      env_.notify(kNotificationTitle, "Download failed: " + err.message());
      // After a failed download nothing is loaded and the menu refresh is skipped.
      return;
    }
    downloaded = id;
    env_.notify(kNotificationTitle, display + " downloaded and ready");
  }

  // The logged id comes from the configured size, not from the path being loaded.
  const std::string id = modelLogName(cfg.ModelSize());
  base::Logf("config: loading new model: {}", id);
  if (TranscriberSlot::Ptr current = deps_.slot->Get()) {
    transcribe::Transcriber* t = asTranscriber(current);
    // A held model is swapped in place, so the slot keeps the same transcriber object. A model
    // that is not a Transcriber gets an empty error and goes on as a success.
    base::Error err = t ? t->Swap(path) : base::Error();
    if (err) {
      // A failed swap is handed to recoverUnreadableModel, and the run still goes on to the modes
      // and the refresh.
      recoverUnreadableModel(cfg, deps_.model_menu, path, kModelReasonConfigSwap, err, env_);
    } else {
      base::Logf("config: model swapped to {}", id);
    }
  } else {
    // With an empty slot a new transcriber is loaded with the configured unload time-out; if the
    // load fails, the run ends here.
    auto loaded = env_.load(path, unloadTimeout(cfg));
    if (!loaded.ok()) {
      recoverUnreadableModel(cfg, deps_.model_menu, path, kModelReasonConfigChange, loaded.error(), env_);
      return;
    }
    // A newer change may have been queued during the load, so staleness is checked again before
    // the result is kept.
    if (stale(gen)) {
      // Overtaken while loading: the newer change loads its own model.
      loaded.value()->Close();
      return;
    }
    if (deps_.slot->FillIfEmpty(std::move(loaded).value())) base::Logf("config: model loaded: {}", id);
  }
  if (deps_.modes) {
    deps_.modes->SetModelID(cfg.ModelSize());
    deps_.modes->SetGlobalLanguage(cfg.Language());
  }
  if (deps_.menu_refresh) deps_.menu_refresh();
}

void handleConfigChange(const ConfigChangeDeps& deps, const config::ChangeEvent& ev) {
  const config::Manager& cfg = *deps.cfg;
  // Any one of the three hotkey flags rebinds all six bindings from the current configuration.
  if (ev.combos_changed || ev.push_to_talk_changed || ev.quick_capture_changed) {
    const HotkeyBindings b = currentHotkeyCombos(cfg);
    if (deps.hotkeys) {
      deps.hotkeys->Rebind(b.toggle, b.mode, b.cancel, b.settings, b.quick_capture, b.push_to_talk);
    }
    base::LogLine("config: hotkeys reloaded");
  }
  if (ev.llm_settings_changed) {
    // One LLM setup is resolved, from the injected clients or the defaults, and the same values go
    // to each consumer that is present.
    const LLMSetup s = resolveLLMSetup(cfg, deps.llm_clients ? *deps.llm_clients : DefaultLLMClients());
    if (deps.batch) deps.batch->SetLLMConfig(s.processor, s.default_prompt, s.provider, s.model);
    if (deps.watch) deps.watch->SetReprocessConfig(s.processor, s.default_prompt, s.provider, s.model);
    if (deps.settings) deps.settings->SetReprocessConfig(s.processor, s.default_prompt, s.provider, s.model);
    base::LogLine("config: LLM settings reloaded");
  }
  if (ev.model_changed && deps.models) deps.models->Change(ev.model);
  if (ev.language_changed) {
    if (deps.modes) deps.modes->SetGlobalLanguage(ev.language);
    if (deps.menu_refresh) deps.menu_refresh();
    base::Logf("config: primary language updated to {}", ev.language);
  }
  if (ev.modes_changed) {
    // The send can block while the queue is full, so it runs on a worker. The lambda holds its own
    // copy of the channel.
    deps.workers->Spawn("mode reload", [q = deps.selections](const base::StopSignal& stop) {
      q.Send(std::string(), stop);
    });
    // The export item shows only while the configuration has no custom modes.
    if (deps.export_visible) deps.export_visible(!cfg.HasCustomModes());
  }
  if (ev.watch_folders_changed) {
    if (deps.watch_menu) deps.watch_menu->Rebuild(ev.watch_folders);
    if (deps.watch) {
      // The menu is rebuilt before the manager is updated; a failed update is only logged.
      if (base::Error err = deps.watch->UpdateFolders(ev.watch_folders)) {
        base::Logf("watch folders: update failed: {}", err.message());
      }
    }
  }
  const DisplayTargets& d = deps.display;
  if (ev.show_menu_bar_changed && d.tray_visible) d.tray_visible(ev.show_menu_bar);
  if (ev.show_recording_hud_changed && d.hud_enabled) d.hud_enabled(ev.show_recording_hud);
  if (ev.hud_layout_changed && d.hud_layout) d.hud_layout(ev.hud_layout);
  if (ev.hud_style_changed && d.hud_style) d.hud_style(ev.hud_style);
  if (ev.tray_style_changed && d.tray_style) d.tray_style(ev.tray_style);
  // A change to both the menu-bar setting and the tray style still triggers just one refresh.
  if ((ev.show_menu_bar_changed || ev.tray_style_changed) && deps.menu_refresh) deps.menu_refresh();
  if (ev.unload_timeout_changed) {
    const std::int64_t seconds = ev.unload_timeout;
    deps.workers->Spawn("unload timeout", [slot = deps.slot, seconds](const base::StopSignal&) {
      // Holding the pointer keeps the transcriber alive while its time-out is set. With an empty
      // slot nothing is set or logged.
      const TranscriberSlot::Ptr held = slot->Get();
      transcribe::Transcriber* t = asTranscriber(held);
      if (!t) return;
      t->SetTimeout(base::kSecond * seconds);
      base::Logf("config: model unload timeout updated to {}s", seconds);
    });
  }
}

}  // namespace talvor::app
