#pragma once

// Dictation start and stop, both run on the event loop. A start checks everything that can make
// a recording useless (a model, the microphone, a mode the model can serve, a loaded model)
// before the microphone opens, then fills the dictation state and shows the recording
// everywhere. A stop closes the microphone, shows processing, passes the samples through the
// recording guard and hands a long-enough recording to the transcription worker.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"
#include "app/dictation_state.h"
#include "app/llm_setup.h"
#include "app/transcriber_slot.h"
#include "app/transcription_worker.h"
#include "app/worker_group.h"
#include "base/clock.h"
#include "base/error.h"
#include "mode/mode.h"
#include "ui/tray_status.h"

namespace talvor::appmode {
class Controller;
struct Resolution;
}  // namespace talvor::appmode
namespace talvor::hotkey {
class Manager;
}
namespace talvor::ui {
class Tray;
}

namespace talvor::app {

// Shorter recordings are not transcribed: 0.1 s.
inline constexpr std::size_t kMinimumSamples = 1'600;

inline constexpr std::string_view kNoModelInstalled =
    "No model installed — open the Models menu to download one";
inline constexpr std::string_view kMicrophoneRequired =
    "Microphone access is required. Enable Talvor in System Settings > Privacy & Security > "
    "Microphone.";
inline constexpr std::string_view kNoMicrophone =
    "No microphone is available. Reconnect it or choose a different input device.";
inline constexpr std::string_view kStartFailed =
    "Failed to start recording. Check your microphone and try again.";

// The event loop's collaborators, created once at start-up. The menu wiring fills it with the
// real menu and desktop layers; tests with headless ones.
struct DictationDeps {
  audio::Capturer* capturer = nullptr;
  TranscriberSlot* transcriber = nullptr;
  hotkey::Manager* hotkeys = nullptr;
  ui::Tray* tray = nullptr;
  ui::RecordingHUD* hud = nullptr;
  appmode::Controller* modes = nullptr;
  history::Log* history = nullptr;  // may be absent
  config::Manager* cfg = nullptr;
  DictationState* state = nullptr;
  std::function<void()> open_settings;      // may be absent
  std::function<bool()> cleanup_flag;       // the menu's Cleanup item
  std::function<std::string()> mic_hint;    // may be absent
  std::function<void()> menu_refresh;
  std::function<void()> history_menu_refresh;
  Desktop desktop;
  std::function<base::Error()> ensure_permission;  // audio::EnsurePermission when empty
  WorkerGroup* workers = nullptr;                  // transcription, history and state saves
  const LLMClientFactory* llm_clients = nullptr;   // DefaultLLMClients()
  const base::Clock* clock = nullptr;              // base::SystemClock()

  // What the transcription worker is handed.
  DeliveryDeps Delivery() const;
};

// "mode:<id>" of the trimmed id; without one, the log-safe label of the name.
std::string safeModeLogRef(const mode::Mode& m);

// The status a recording shows, from the mode and the resolution (an override reads "manual").
ui::TrayStatus captureStatus(const mode::Mode& m, const appmode::Resolution& res);

struct GuardedSamples {
  std::vector<float> samples;  // empty when rejected
  bool accepted = false;
};

// Trims the silent lead and tail (all silence is passed on untrimmed), keeps at most
// `max_seconds` when that is above 0, and accepts at least kMinimumSamples.
GuardedSamples prepareSamplesForTranscription(std::vector<float> samples, std::int64_t max_seconds);

// An empty `one_shot` uses the effective mode. Nil when recording has begun.
base::Error startDictation(const DictationDeps& deps, std::string_view one_shot,
                           std::optional<bool> llm_override, std::string_view capture_mode);

// Nil when the recording was stopped, whether or not it is transcribed.
base::Error stopDictation(const DictationDeps& deps, bool cleanup_flag);

}  // namespace talvor::app
