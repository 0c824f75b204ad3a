/*
 * Assembles the Linux Platform: X11 desktop layers are selected first and their members copied
 * into the platform's slots, the remaining slots get process-wide system objects, and the
 * pasteboard, notifier and haptics take a test-hook object when one was installed. LinuxLayers
 * owns the menu model, text measure and image loader the platform points into, so those pointers
 * last exactly as long as the returned object.
 */
#include <memory>

#include "app/platform.h"
#include "appactivation/workspace.h"
#include "audio/mic_platform.h"
#include "haptic/haptic.h"
#include "hotkey/accessibility.h"
#include "hotkey/key_tap.h"
#include "hotkey/registrar.h"
#include "notify/notify.h"
#include "proc/runner.h"
#include "smartpaste/context.h"
#include "sound/sound.h"
#include "transcribe/bridge.h"
#include "ui/menu_model.h"
#include "windowing/render.h"
#include "x11/select.h"

namespace talvor::app {
namespace {

// The layers a test-hook build installed process-wide win over the machine's own.
template <class T>
T* Installed(T* (*set)(T*)) {
  // The setter returns the previous value, so swapping in null and immediately restoring it reads
  // the hook without changing it; the hook is null only between these two calls.
  T* current = set(nullptr);
  set(current);
  return current;
}

// These members outlive every pointer handed out below because they live inside the same object
// that is returned.
struct LinuxLayers final : Platform {
  x11::DesktopLayers desktop;
  ui::MenuModel menu_model{base::MainQueue::Shared()};
  windowing::PangoMeasure pango;
  windowing::FileImages files;
};

}  // namespace

std::unique_ptr<Platform> LinuxPlatform() {
  auto p = std::make_unique<LinuxLayers>();
  // Must run before the copies below, which read key_tap, registrar and other layers out of
  // desktop.
  p->desktop = x11::SelectLayers({}, base::MainQueue::Shared());
  p->capture = [] { return audio::NewSystemBackend(); };
  p->mic = &audio::SystemMicPlatform();
  p->recogniser = &transcribe::DefaultBridge();
  p->sound = sound::RunnerPlayer(proc::SystemRunner());
  p->key_tap = p->desktop.key_tap;
  p->registrar = p->desktop.registrar;
  p->accessibility = p->desktop.accessibility;
  // A pasteboard installed through the hook replaces the desktop's own; with none installed, the
  // desktop's is used.
  clipboard::Pasteboard* hooked = Installed(&clipboard::SetPasteboard);
  p->pasteboard = hooked ? hooked : p->desktop.pasteboard;
  p->key_synth = p->desktop.key_synth;
  p->focus = &smartpaste::SystemFocusReader();
  notify::Notifier* notifier = Installed(&notify::SetNotifier);
  p->notifier = notifier ? notifier : &notify::SystemNotifier();
  haptic::Haptics* haptics = Installed(&haptic::SetHaptics);
  p->haptics = haptics ? haptics : &haptic::SystemHaptics();
  p->workspace = p->desktop.workspace;
  p->scripts = &appactivation::SystemScriptRunner();
  p->menu = &p->menu_model;
  // Without a display there is no panel to draw: the HUD then shows nowhere.
  p->hud = p->desktop.hud;
  p->screen = p->desktop.screen;
  p->measure = &p->pango;
  p->images = &p->files;
  p->runner = &proc::SystemRunner();
  p->clock = &base::SystemClock();
  p->timers = &base::SystemTimers();
  p->main = &base::MainQueue::Shared();
  p->settings = RealSettingsFactory();
  p->onboarding = RealOnboardingFactory();
  // The batch and watch factories are built after the notifier is chosen, so a hooked notifier
  // reaches them as well.
  p->batch = RealBatchFactory(p->notifier, p->main);
  p->watch = RealWatchFactory(p->notifier, p->main);
  p->handle_signals = true;
  return p;
}

}  // namespace talvor::app
