#pragma once

// Platform: every layer the menu-bar application runs on, chosen once before start-up. The
// application over the machine's own layers is LinuxPlatform(); tests run the same start-up over
// in-memory fakes (testing::HeadlessPlatform). A service factory left empty means that service
// does not run.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/desktop.h"
#include "app/llm_setup.h"
#include "app/services.h"
#include "audio/backend.h"
#include "audio/mic_platform.h"
#include "base/clock.h"
#include "base/main_queue.h"
#include "base/result.h"
#include "base/timer.h"
#include "clipboard/clipboard.h"
#include "onboarding/server.h"
#include "store/issue.h"
#include "transcribe/model_manager.h"

namespace talvor::appactivation {
class Workspace;
class ScriptRunner;
}  // namespace talvor::appactivation
namespace talvor::config {
class Manager;
}
namespace talvor::filebatch {
class Service;
class batchRunner;
}  // namespace talvor::filebatch
namespace talvor::haptic {
class Haptics;
}
namespace talvor::history {
class Log;
}
namespace talvor::hotkey {
class Accessibility;
class HotkeyRegistrar;
class KeyTap;
}  // namespace talvor::hotkey
namespace talvor::notify {
class Notifier;
}
namespace talvor::proc {
class Runner;
}
namespace talvor::smartpaste {
class FocusReader;
}
namespace talvor::sound {
class Player;
}
namespace talvor::transcribe {
class RecogBridge;
}
namespace talvor::ui {
class MenuBackend;
class SettingsServer;
}  // namespace talvor::ui
namespace talvor::watchfolders {
class Manager;
}
namespace talvor::windowing {
class HudSurface;
class ImageSource;
class ScreenInfo;
class TextMeasure;
}  // namespace talvor::windowing

namespace talvor::app {

using SettingsFactory = std::function<base::Result<std::unique_ptr<SettingsService>>(
    config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue)>;
using OnboardingFactory = std::function<base::Result<std::unique_ptr<OnboardingService>>(
    config::Manager& cfg, onboarding::ListDevicesFunc list, onboarding::ApplyDeviceFunc apply,
    onboarding::CapturerStateFunc state)>;
using BatchFactory = std::function<std::unique_ptr<BatchService>(
    const config::Manager& cfg, history::Log* hist, transcribe::DefaultModelProvider models,
    const LLMSetup& llm)>;
// `batch` is the service made by the batch factory, or none.
using WatchFactory = std::function<std::unique_ptr<WatchFolderManager>(
    const config::Manager& cfg, history::Log* hist, BatchService* batch, const LLMSetup& llm)>;

struct Platform {
  virtual ~Platform() = default;

  // Dictation engine. `capture` fails only when no capture layer can be set up at all.
  std::function<base::Result<std::shared_ptr<audio::CaptureBackend>>()> capture;
  audio::MicPlatform* mic = nullptr;
  transcribe::RecogBridge* recogniser = nullptr;
  std::shared_ptr<sound::Player> sound;

  // Desktop integration.
  hotkey::KeyTap* key_tap = nullptr;
  hotkey::HotkeyRegistrar* registrar = nullptr;
  hotkey::Accessibility* accessibility = nullptr;
  clipboard::Pasteboard* pasteboard = nullptr;
  clipboard::KeySynth* key_synth = nullptr;
  clipboard::Sleeper paste_sleeper;  // empty: sleeps for real
  smartpaste::FocusReader* focus = nullptr;
  notify::Notifier* notifier = nullptr;
  haptic::Haptics* haptics = nullptr;
  appactivation::Workspace* workspace = nullptr;
  appactivation::ScriptRunner* scripts = nullptr;

  // Menu bar and HUD. The menu backend drives `main` while its loop runs.
  ui::MenuBackend* menu = nullptr;
  windowing::HudSurface* hud = nullptr;
  windowing::ScreenInfo* screen = nullptr;
  windowing::TextMeasure* measure = nullptr;
  windowing::ImageSource* images = nullptr;

  proc::Runner* runner = nullptr;
  const base::Clock* clock = nullptr;
  base::TimerFactory* timers = nullptr;
  base::MainQueue* main = nullptr;

  // Services; empty: none runs.
  SettingsFactory settings;
  OnboardingFactory onboarding;
  BatchFactory batch;
  WatchFactory watch;

  // The process: whether SIGINT and SIGTERM choose Quit, where the start-up's own lines go, and
  // how a fatal failure after start-up ends it (by default `_exit`, since worker threads run).
  bool handle_signals = false;
  std::FILE* out = stdout;
  std::function<void(int status)> exit;
};

// The desktop operations of the dictation flow over the platform's layers.
Desktop PlatformDesktop(const Platform& platform);

// This machine's layers: PulseAudio capture, the build's recogniser, X11 when a display opens
// (else the headless layers), the text menu model, the real services.
std::unique_ptr<Platform> LinuxPlatform();

// The real services, for platforms that want them.
SettingsFactory RealSettingsFactory();
OnboardingFactory RealOnboardingFactory();
BatchFactory RealBatchFactory(notify::Notifier* notifier, base::MainQueue* main);
WatchFactory RealWatchFactory(notify::Notifier* notifier, base::MainQueue* main);

}  // namespace talvor::app
