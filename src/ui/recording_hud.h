#pragma once

// RecordingHUD: the application side of the floating recording HUD. The dictation flow tells it
// the phase to show with the tray status; the configuration whether it is on and its look. It
// keeps the last shown state, polls the microphone levels every 50 ms while recording, and
// hands each render to the HUD bridge. Renders reach the bridge in the order of the state
// changes: a render lock is held from computing a state (under `mu_`) until the bridge call
// returns, and a poll tick renders only while its stop signal is still the current one.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/duration.h"
#include "base/stop_signal.h"
#include "base/timer.h"
#include "ui/tray_status.h"
#include "windowing/bridge.h"

namespace talvor::ui {

using HUDLayout = std::string;
using HUDStyle = std::string;
using LevelSource = std::function<std::vector<double>()>;

// The eight values of one render, in the bridge's order.
struct hudWindowState {
  std::string phase, mode, app, appIconPath, stateIconPath;
  std::vector<double> levels;
  std::string layout, style;
  bool operator==(const hudWindowState&) const = default;
};

// The application's name, else its bundle id, trimmed.
std::string hudAppName(const appmode::App& app);
// The glyph file for the phase ("loading", "recording", "processing", else idle); "" when it
// cannot be written.
std::string hudStateIconPath(std::string_view phase);
hudWindowState windowState(std::string_view phase, const std::vector<double>& levels, std::string_view layout,
                           std::string_view style, const TrayStatus& status);

class RecordingHUD {
 public:
  static constexpr base::Duration kPollInterval = base::kMillisecond * 50;

  // `poll_levels` may be empty (no levels). The bridge and the timers must outlive the controller.
  RecordingHUD(windowing::HudSink& bridge, LevelSource poll_levels,
               base::TimerFactory& timers = base::SystemTimers());
  // Stops the poll worker and a pending timed hide, and waits for the workers.
  ~RecordingHUD();
  RecordingHUD(const RecordingHUD&) = delete;
  RecordingHUD& operator=(const RecordingHUD&) = delete;

  void SetEnabled(bool enabled);
  void SetLayout(HUDLayout layout);
  void SetStyle(HUDStyle style);
  void ShowRecording(const TrayStatus& status);
  void ShowProcessing(const TrayStatus& status);
  // Hides after `delay` unless something else was shown or hidden meanwhile.
  void ShowCancelled(base::Duration delay, const TrayStatus& status);
  void Hide();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

std::unique_ptr<RecordingHUD> NewRecordingHUD(windowing::HudSink& bridge, LevelSource poll_levels,
                                              base::TimerFactory& timers = base::SystemTimers());

}  // namespace talvor::ui
