#pragma once

// The Microphone submenu's side in the runtime: which capture device dictation records from,
// restored from state.json at start, stored when the user picks one, kept in step as devices
// come and go, and given up for the system default after the chosen device was missing for
// three recording attempts in a row. Devices are matched by name; the first listed device of a
// name is the one used.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/worker_group.h"
#include "audio/backend.h"
#include "base/error.h"
#include "base/result.h"
#include "base/timer.h"

namespace talvor::audio {
class Capturer;
}
namespace talvor::ui {
class DeviceMenu;
class Tray;
}  // namespace talvor::ui

namespace talvor::app {

inline constexpr std::string_view kDefaultDevice = "Default";
inline constexpr std::string_view kMicRetryOnce =
    "Selected microphone unavailable. Retry once more and Talvor will switch to the system "
    "default input.";
inline constexpr std::string_view kMicSwitchedToDefault =
    "Selected microphone unavailable. Switched back to the system default input.";
// Failed starts on a missing chosen device before the default takes over.
inline constexpr int kMicAttemptsBeforeDefault = 3;

// The state.json helpers (also used by start-up and onboarding).
// Stores the name ("" for the system default) through the locked state update; an unreadable
// state.json is left as it is and the failure logged.
void saveDevice(std::string_view dir, std::string_view name);
// The saved device, "Default" when none; the read error otherwise.
base::Result<std::string> selectedDeviceName(std::string_view dir);
// Hands the saved device's name to `apply` (when given); the read error otherwise.
base::Error syncTrayDeviceSelectionAfterOnboarding(
    std::string_view dir, const std::function<void(const std::string&)>& apply);

// Registers a device-change callback; returns the function that stops watching.
using WatchDevicesFunc = std::function<std::function<void()>(std::function<void()>)>;

struct MicrophoneSetup {
  audio::Capturer* capturer = nullptr;
  std::string data_dir;
  ui::Tray* tray = nullptr;
  bool onboarding_needed = false;
  WorkerGroup* workers = nullptr;         // device saves and the onboarding poller
  WatchDevicesFunc watch_devices;         // audio::WatchDevices when empty
  base::TimerFactory* timers = nullptr;   // the poller's ticks; the system timers when null
};

class MicrophoneSelection : public std::enable_shared_from_this<MicrophoneSelection> {
 public:
  explicit MicrophoneSelection(MicrophoneSetup setup);
  ~MicrophoneSelection();
  MicrophoneSelection(const MicrophoneSelection&) = delete;
  MicrophoneSelection& operator=(const MicrophoneSelection&) = delete;

  // The submenu's click.
  void Select(const std::string& name);
  // After the system's device list changed.
  void DevicesChanged();
  // The text dictation start shows when no recording device could be opened.
  std::string Hint();

  std::string selected() const;
  int failures() const;
  const std::shared_ptr<ui::DeviceMenu>& menu() const { return menu_; }

 private:
  friend std::function<std::string()> setupMicrophone(MicrophoneSetup setup,
                                                      std::shared_ptr<MicrophoneSelection>* out);
  // Steps 3 to 6 of the set-up; the list is the one already read.
  void start(std::vector<audio::Device> devices);
  bool knownLocked(std::string_view name) const;
  void store(std::string name);
  void pollOnboarding();

  MicrophoneSetup setup_;
  mutable std::mutex mu_;
  std::string selected_{kDefaultDevice};
  int failures_ = 0;
  std::vector<audio::Device> devices_;
  std::shared_ptr<ui::DeviceMenu> menu_;
  std::function<void()> stop_watching_;
};

// The set-up inside the menu build: the Microphone submenu and its wiring, and the microphone
// hint. When the devices cannot be listed there is no submenu and the hint is the fixed text.
// `out` (may be null) receives the selection, or null without a submenu.
std::function<std::string()> setupMicrophone(MicrophoneSetup setup,
                                             std::shared_ptr<MicrophoneSelection>* out = nullptr);

}  // namespace talvor::app
