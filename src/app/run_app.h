#pragma once

// runApp: the life of the menu-bar application. It creates the long-lived objects in a fixed
// order, chooses between onboarding and the Accessibility gate, runs the tray loop on the
// calling (main) thread until Quit, drains the running work and closes the objects in the
// reverse order. Each closing step is registered as soon as its object exists, so an early
// end closes exactly what was made.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm_setup.h"
#include "app/platform.h"
#include "app/transcriber_slot.h"
#include "app/worker_group.h"
#include "appactivation/frontmost.h"
#include "base/error.h"
#include "config/status.h"

namespace talvor::audio {
class Capturer;
}
namespace talvor::ui {
class RecordingHUD;
class Tray;
}  // namespace talvor::ui

namespace talvor::app {

inline constexpr std::string_view kModelNotFoundLine =
    "model: not found — use the Models menu to download one";
inline constexpr std::string_view kAccessibilityLine1 = "Talvor needs Accessibility access.";
inline constexpr std::string_view kAccessibilityLine2 =
    "Please grant it in System Settings → Privacy & Security → Accessibility, then relaunch.";
// How long Quit waits for a running transcription and its history write.
inline constexpr base::Duration kQuitDrain = 30 * base::kSecond;

// Everything start-up hands the menu build. Pointers that may be absent say so.
struct MenuBuildInputs {
  const Platform* platform = nullptr;
  SettingsService* settings = nullptr;  // may be absent
  ui::Tray* tray = nullptr;
  std::function<void()> open_settings;
  std::function<void()> open_history;
  std::string config_path;
  config::Manager* cfg = nullptr;
  OnboardingService* onboarding = nullptr;  // may be absent
  bool onboarding_active = false;
  audio::Capturer* capturer = nullptr;
  TranscriberSlot* transcriber = nullptr;
  history::Log* history = nullptr;  // may be absent
  BatchService* batch = nullptr;        // may be absent
  WatchFolderManager* watch = nullptr;  // may be absent
  ui::RecordingHUD* hud = nullptr;
  // Filled by the menu build when frontmost tracking starts; the first closing step.
  appactivation::StopFunc* frontmost_stop = nullptr;
  // Every worker of the dictation flow, so Quit can wait for them.
  WorkerGroup* workers = nullptr;
  Desktop desktop;
  // Ends the process from any thread once the control endpoint exists.
  std::function<void(int status)> fatal_exit;
};

using MenuBuildFunc = std::function<void(const MenuBuildInputs&)>;

// What the rest of the runtime contributes to start-up.
struct AppParts {
  MenuBuildFunc menu_build;  // empty: the tray shows Quit only
};

// The application's own parts.
AppParts DefaultAppParts();

// The process's status: 1 when the configuration or the audio cannot be set up, 0 otherwise
// (also when Accessibility is missing). A fatal failure after the control endpoint exists
// ends the process through the platform's `exit`.
int runApp(const Platform& platform, std::string_view config_path, const AppParts& parts);

// The three microphone callbacks of the onboarding service.
std::vector<std::string> listDevices(audio::Capturer& capturer);
base::Error applyDevice(audio::Capturer& capturer, std::string_view name);
std::string getCapturerState(audio::Capturer& capturer);

// The configuration status listener: a non-empty message is logged and shown.
void reportConfigStatus(const config::Status& status, const Desktop& desktop);

// The model line of start-up: the trimmed model id, "empty" when blank.
std::string loadingModelLine(std::string_view model_id);

}  // namespace talvor::app
