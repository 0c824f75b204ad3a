#pragma once

// The dictation starter: registers the global hotkeys, subscribes to configuration changes,
// connects the settings and onboarding services to the hotkeys and the event loop, and runs the
// event loop on a worker of its own. Its body runs at most once, whoever calls it and however
// often. The trust gate decides when it is called: at once when the process may watch the
// keyboard, else (while onboarding is open) once Accessibility has been granted.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/config_changes.h"
#include "app/dictation_flow.h"
#include "app/event_loop.h"
#include "app/model_selection.h"
#include "app/services.h"
#include "base/error.h"
#include "base/timer.h"
#include "hotkey/accessibility.h"
#include "hotkey/manager.h"

namespace talvor::app {

struct StarterDeps {
  // The event loop's collaborators; `hotkeys` is filled in by the starter.
  DictationDeps loop;
  // The loop's queues (the menu build's); `actions` is filled in from the hotkey manager.
  LoopInputs queues;
  BatchService* batch = nullptr;              // may be absent
  WatchFolderManager* watch = nullptr;        // may be absent
  SettingsService* settings = nullptr;        // may be absent
  OnboardingService* onboarding = nullptr;    // may be absent
  ui::ModelMenu* model_menu = nullptr;
  ui::WatchFolderMenu* watch_menu = nullptr;
  std::function<void(bool)> export_visible;   // the "Export Built-in Modes" item
  // Where the tray and HUD settings go; DisplayTargetsOf(tray, hud) when all are empty.
  DisplayTargets display;
  hotkey::Platform hotkey_platform;           // this build's registrar and monitors
  ModelEnv models;                            // downloads, loads and notices of model changes
  base::TimerFactory* timers = nullptr;       // the control bridges' waits; the system timers
  // A hotkey registration failure at start ends the process; tests catch it here.
  std::function<void(const base::Error&)> fatal;
};

class DictationStarter {
 public:
  explicit DictationStarter(StarterDeps deps);
  ~DictationStarter();
  DictationStarter(const DictationStarter&) = delete;
  DictationStarter& operator=(const DictationStarter&) = delete;

  // Runs the body once; later calls return at once.
  void Start();
  bool started() const { return started_.load(); }
  // The hotkey manager once the body made it; null before (and after a failure).
  hotkey::Manager* hotkeys() const;
  // The change handler's dependencies, as the body wires them.
  ConfigChangeDeps changeDeps() const;

 private:
  void body(const base::StopSignal& stop);

  StarterDeps deps_;
  std::atomic<bool> started_{false};
  std::unique_ptr<ModelChanger> changer_;
  mutable std::mutex mu_;
  std::unique_ptr<hotkey::Manager> hotkeys_;
};

struct TrustGate {
  bool onboarding_active = false;
  bool onboarding_service = false;  // whether its service runs
  hotkey::Accessibility* access = nullptr;  // this build's when null
  WorkerGroup* workers = nullptr;
  base::TimerFactory* timers = nullptr;     // the one-second checks; the system timers
};

// Calls `start` now, or after Accessibility is granted during onboarding (checked every second).
void gateDictationStarter(const TrustGate& gate, std::function<void()> start);

}  // namespace talvor::app
