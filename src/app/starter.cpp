/*
 * Builds and runs the dictation starter and the trust gate in front of it. The constructor fills
 * in the display targets and a fatal handler when they are absent, and makes the model changer.
 * Start spawns the body once on the worker group. The body creates and stores the hotkey manager,
 * subscribes the change handler, installs the service hooks, blocks in the event loop, and closes
 * the hotkeys last.
 */
#include "app/starter.h"

#include <cstdlib>
#include <utility>

#include "app/control_bridge.h"
#include "app/poller.h"
#include "base/log.h"
#include "config/manager.h"

namespace talvor::app {

DictationStarter::DictationStarter(StarterDeps deps) : deps_(std::move(deps)) {
  const DisplayTargets& d = deps_.display;
  // Targets are replaced from the tray and HUD only when every target is empty and both exist; if
  // any one is set, the caller's set is kept as given.
  const bool none = !d.tray_visible && !d.tray_style && !d.hud_enabled && !d.hud_layout && !d.hud_style;
  if (none && deps_.loop.tray && deps_.loop.hud) {
    deps_.display = DisplayTargetsOf(*deps_.loop.tray, *deps_.loop.hud);
  }
  if (!deps_.fatal) {
    // By default the error is logged and the process exits with status 1.
    deps_.fatal = [](const base::Error& err) {
      base::Logf("failed to register hotkeys: {}", err.message());
      std::exit(1);
    };
  }
  changer_ = std::make_unique<ModelChanger>(ModelChangeDeps{
      .cfg = deps_.loop.cfg,
      .slot = deps_.loop.transcriber,
      .model_menu = deps_.model_menu,
      .modes = deps_.loop.modes,
      .menu_refresh = deps_.loop.menu_refresh,
      .workers = deps_.loop.workers,
      .env = deps_.models,
  });
}

DictationStarter::~DictationStarter() = default;

hotkey::Manager* DictationStarter::hotkeys() const {
  std::lock_guard lock(mu_);
  return hotkeys_.get();
}

ConfigChangeDeps DictationStarter::changeDeps() const {
  return {
      .cfg = deps_.loop.cfg,
      .hotkeys = hotkeys(),
      .batch = deps_.batch,
      .watch = deps_.watch,
      .settings = deps_.settings,
      .llm_clients = deps_.loop.llm_clients,
      .modes = deps_.loop.modes,
      .menu_refresh = deps_.loop.menu_refresh,
      .selections = deps_.queues.selections,
      .export_visible = deps_.export_visible,
      .watch_menu = deps_.watch_menu,
      .display = deps_.display,
      .slot = deps_.loop.transcriber,
      .models = changer_.get(),
      .workers = deps_.loop.workers,
  };
}

void DictationStarter::Start() {
  // exchange returns the previous value, so among concurrent callers only the first spawns the
  // body.
  if (started_.exchange(true)) return;
  deps_.loop.workers->Spawn("event loop", [this](const base::StopSignal& stop) { body(stop); });
}

void DictationStarter::body(const base::StopSignal& stop) {
  const HotkeyBindings b = currentHotkeyCombos(*deps_.loop.cfg);
  auto made = hotkey::Manager::New(b.toggle, b.mode, b.cancel, b.settings, b.quick_capture,
                                   b.push_to_talk, deps_.hotkey_platform);
  if (!made.ok()) {
    deps_.fatal(made.error());
    return;
  }
  // The raw pointer is taken before ownership moves into hotkeys_, where it stays for the
  // starter's lifetime.
  hotkey::Manager* hk = made.value().get();
  {
    std::lock_guard lock(mu_);
    hotkeys_ = std::move(made).value();
  }

  // changeDeps() runs here, after hotkeys_ is set, so the handler's copy holds the live manager
  // rather than null.
  deps_.loop.cfg->OnChange(
      [changes = changeDeps()](const config::ChangeEvent& ev) { handleConfigChange(changes, ev); });

  if (!deps_.loop.transcriber->Get() && deps_.loop.desktop.notify) {
    deps_.loop.desktop.notify(kNotificationTitle, kNoModelInstalled);
  }

  // Suspends the hotkeys while a settings or onboarding page records a shortcut, and resumes them
  // when it ends.
  auto capture = [hk](bool capturing) {
    if (capturing) {
      hk->Suspend();
    } else {
      hk->Resume();
    }
  };
  base::TimerFactory& timers = deps_.timers ? *deps_.timers : base::SystemTimers();
  if (deps_.settings) {
    deps_.settings->SetHotkeyCaptureFunc(capture);
    deps_.settings->SetDictationControlFunc(DictationControlBridge(deps_.queues.dictation, timers));
    deps_.settings->SetModeControlFunc(ModeControlBridge(deps_.queues.mode, timers));
  }
  if (deps_.onboarding) deps_.onboarding->SetHotkeyCaptureFunc(capture);

  DictationDeps loop = deps_.loop;
  loop.hotkeys = hk;
  LoopInputs inputs = deps_.queues;
  inputs.actions = hk->C();
  inputs.stop = stop;
  runEventLoop(loop, inputs);
  // The loop returns when its queues close or the workers are asked to stop; the registrations
  // go with it.
  hk->Close();
}

void gateDictationStarter(const TrustGate& gate, std::function<void()> start) {
  hotkey::Accessibility& access = gate.access ? *gate.access : hotkey::HeadlessAccessibility();
  // For example, trusted, or untrusted with onboarding closed, starts at once without a prompt.
  if (hotkey::AccessibilityTrusted(access) || !gate.onboarding_active) {
    start();
    return;
  }
  // Without the onboarding page nothing would ever ask for the permission.
  if (!gate.onboarding_service && hotkey::PromptAccessibilityAccess(access)) {
    start();
    return;
  }
  base::TimerFactory& timers = gate.timers ? *gate.timers : base::SystemTimers();
  // The check returns false until trust is seen, then calls start and returns true.
  spawnPoller(*gate.workers, "accessibility wait", timers, base::kSecond,
              [&access, start = std::move(start)] {
                if (!hotkey::AccessibilityTrusted(access)) return false;
                base::LogLine("accessibility: granted during onboarding");
                start();
                return true;
              });
}

}  // namespace talvor::app
