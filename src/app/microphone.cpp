/*
 * Keeps the microphone that dictation records from and drives both the capturer and the tray's
 * device submenu. setupMicrophone lists the devices once, wraps them in a shared
 * MicrophoneSelection and calls start. start restores the saved name, builds the menu, may start
 * the onboarding poller, and registers the device watcher. The menu, watcher and poller callbacks
 * hold weak pointers, so they do nothing once the selection is destroyed. selected_, failures_ and
 * devices_ are guarded by mu_, while capturer calls, menu updates and state writes run outside the
 * lock. Hint counts failed starts on a missing choice and falls back to the default after
 * kMicAttemptsBeforeDefault of them.
 */
#include "app/microphone.h"

#include <optional>
#include <utility>

#include "app/dictation_flow.h"
#include "app/poller.h"
#include "audio/capturer.h"
#include "audio/watch.h"
#include "base/log.h"
#include "config/state_update.h"
#include "logsafe/logsafe.h"
#include "onboarding/paths.h"
#include "ui/submenus.h"
#include "ui/tray.h"

namespace talvor::app {
namespace {

// Returns the first device with an exactly equal name, so of two devices both named "USB" the
// earlier one in the list wins. The pointer points into `devices` and is only valid while that
// vector is unchanged.
const audio::Device* findByName(const std::vector<audio::Device>& devices, std::string_view name) {
  for (const auto& d : devices) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

std::vector<std::string> menuNames(const std::vector<audio::Device>& devices) {
  std::vector<std::string> names;
  names.reserve(devices.size() + 1);
  // The default slot always comes first and is not a real device, hence the extra reserved entry.
  names.emplace_back(kDefaultDevice);
  for (const auto& d : devices) names.push_back(d.name);
  return names;
}

}  // namespace

void saveDevice(std::string_view dir, std::string_view name) {
  base::Error err =
      config::UpdateState(dir, [&](config::State& st) { st.last_device = std::string(name); });
  if (err) base::Logf("state: save device failed: {}", err.message());
}

base::Result<std::string> selectedDeviceName(std::string_view dir) {
  auto st = config::LoadState(dir);
  if (!st.ok()) return st.error();
  // An empty stored name means the system default, which is reported under the menu's default
  // title.
  if (st.value().last_device.empty()) return std::string(kDefaultDevice);
  return st.value().last_device;
}

base::Error syncTrayDeviceSelectionAfterOnboarding(
    std::string_view dir, const std::function<void(const std::string&)>& apply) {
  auto name = selectedDeviceName(dir);
  if (!name.ok()) return name.error();
  // A null `apply` still reads the state, so read errors are still returned.
  if (apply) apply(name.value());
  return {};
}

MicrophoneSelection::MicrophoneSelection(MicrophoneSetup setup) : setup_(std::move(setup)) {}

MicrophoneSelection::~MicrophoneSelection() {
  if (stop_watching_) stop_watching_();
}

bool MicrophoneSelection::knownLocked(std::string_view name) const {
  // Caller must hold mu_. The default slot always counts as present, so choosing it never adds to
  // the failure count.
  return name == kDefaultDevice || findByName(devices_, name) != nullptr;
}

// selected_ is written here without mu_. No menu, watcher or poller callback has been registered
// yet at this point.
void MicrophoneSelection::start(std::vector<audio::Device> devices) {
  devices_ = std::move(devices);
  auto st = config::LoadState(setup_.data_dir);
  // A read error or an empty saved name leaves selected_ at the default and the capturer
  // untouched. A saved device that is not present is only logged, and the state file is not
  // rewritten.
  if (st.ok() && !st.value().last_device.empty()) {
    const std::string& saved = st.value().last_device;
    if (const audio::Device* d = findByName(devices_, saved)) {
      setup_.capturer->SetDevice(d->id);
      selected_ = saved;
      base::Logf("mic: restored saved device {}", logsafe::Label(saved));
    } else {
      base::Logf("mic: saved device {} not available — using default", logsafe::Label(saved));
    }
  }

  const std::vector<std::string> names = menuNames(devices_);
  // weak_from_this only works because setupMicrophone creates the object with make_shared.
  std::weak_ptr<MicrophoneSelection> weak = weak_from_this();
  menu_ = setup_.tray->AddDeviceMenu(names, [weak](const std::string& name) {
    if (auto self = weak.lock()) self->Select(name);
  });
  // The check mark goes on selected_. That is either the restored device or the default.
  menu_->Rebuild(names, selected_);

  // pollOnboarding returns at once when there is no worker group.
  if (setup_.onboarding_needed) pollOnboarding();

  WatchDevicesFunc watch = setup_.watch_devices;
  if (!watch) watch = [](std::function<void()> cb) { return audio::WatchDevices(std::move(cb)); };
  // The stop function is kept and called from the destructor.
  stop_watching_ = watch([weak] {
    if (auto self = weak.lock()) self->DevicesChanged();
  });
}

void MicrophoneSelection::Select(const std::string& name) {
  // The list is copied under the lock so the lookup and the capturer call run without holding mu_.
  std::vector<audio::Device> devices;
  {
    std::lock_guard lock(mu_);
    selected_ = name;
    // A fresh choice restarts the missing-device count.
    failures_ = 0;
    devices = devices_;
  }
  menu_->SetActive(name);
  if (name == kDefaultDevice) {
    setup_.capturer->SetDevice(std::nullopt);
    base::LogLine("mic: using system default device");
    // The default is stored as an empty name, the same form that selectedDeviceName and start read
    // back.
    store("");
    return;
  }
  // If the name is not in the current list, selected_ and the check mark change, but the capturer
  // and the saved state do not.
  if (const audio::Device* d = findByName(devices, name)) {
    setup_.capturer->SetDevice(d->id);
    base::Logf("mic: selected {}", logsafe::Label(name));
    store(name);
  }
}

// Refreshes only the list and the menu and never calls SetDevice. A failed listing keeps the old
// list and the old menu.
void MicrophoneSelection::DevicesChanged() {
  auto listed = setup_.capturer->ListDevices();
  if (!listed.ok()) {
    base::Logf("mic: refresh devices failed: {}", listed.error().message());
    return;
  }
  const std::size_t count = listed.value().size();
  std::vector<std::string> names = menuNames(listed.value());
  std::string selected;
  {
    std::lock_guard lock(mu_);
    devices_ = std::move(listed).value();
    // The count resets only when the chosen device is back; a choice that is still missing keeps
    // its count. Rebuild with a name absent from `names` leaves no slot checked.
    if (knownLocked(selected_)) failures_ = 0;
    selected = selected_;
  }
  menu_->Rebuild(names, selected);
  base::Logf("mic: device list refreshed ({} devices)", count);
}

// Each call counts one failed start. With kMicAttemptsBeforeDefault 3, the first call gives
// failures 1 and left 2 ("Retry 2 more times"). The second gives left 1, which returns
// kMicRetryOnce. The third reaches 3 and falls through to the switch.
std::string MicrophoneSelection::Hint() {
  std::string gone;
  {
    std::lock_guard lock(mu_);
    // The chosen device or the default is present, so this failure is not the choice's fault and
    // nothing is counted.
    if (knownLocked(selected_)) {
      failures_ = 0;
      return std::string(kNoMicrophone);
    }
    ++failures_;
    if (failures_ < kMicAttemptsBeforeDefault) {
      const int left = kMicAttemptsBeforeDefault - failures_;
      if (left == 1) return std::string(kMicRetryOnce);
      return fmt::format(
          "Selected microphone unavailable. Retry {} more times and Talvor will switch to the "
          "system default input.",
          left);
    }
    // The choice is swapped under the lock. The capturer, menu and state updates below then run
    // unlocked.
    gone = std::exchange(selected_, std::string(kDefaultDevice));
    failures_ = 0;
  }
  setup_.capturer->SetDevice(std::nullopt);
  menu_->SetActive(kDefaultDevice);
  store("");
  base::Logf("mic: selected device {} unavailable after {} attempts — using default",
             logsafe::Label(gone), kMicAttemptsBeforeDefault);
  return std::string(kMicSwitchedToDefault);
}

std::string MicrophoneSelection::selected() const {
  std::lock_guard lock(mu_);
  return selected_;
}

int MicrophoneSelection::failures() const {
  std::lock_guard lock(mu_);
  return failures_;
}

// Without workers the save runs synchronously on the caller's thread. Otherwise the task captures
// copies of dir and name, so it never reaches back into this object.
void MicrophoneSelection::store(std::string name) {
  if (!setup_.workers) {
    saveDevice(setup_.data_dir, name);
    return;
  }
  setup_.workers->Spawn("device save", [dir = setup_.data_dir, name = std::move(name)](
                                           const base::StopSignal&) { saveDevice(dir, name); });
}

// Checks once a second whether onboarding has finished. Returning true from the tick ends polling
// and false keeps it going.
void MicrophoneSelection::pollOnboarding() {
  if (!setup_.workers) return;
  std::weak_ptr<MicrophoneSelection> weak = weak_from_this();
  base::TimerFactory& timers = setup_.timers ? *setup_.timers : base::SystemTimers();
  spawnPoller(*setup_.workers, "onboarding device poll", timers, base::kSecond, [weak] {
    auto self = weak.lock();
    // The selection is gone, so polling stops.
    if (!self) return true;
    auto needed = onboarding::NeedsOnboarding(self->setup_.data_dir);
    if (!needed.ok()) {
      base::Logf("onboarding: could not refresh device menu state: {}", needed.error().message());
      return false;
    }
    // Onboarding is still pending, so the loop polls on.
    if (needed.value()) return false;
    // Only selected_ and the check mark follow onboarding's stored choice; the capturer is not
    // touched here.
    base::Error err = syncTrayDeviceSelectionAfterOnboarding(
        self->setup_.data_dir, [&self](const std::string& name) {
          {
            std::lock_guard lock(self->mu_);
            self->selected_ = name;
          }
          self->menu_->SetActive(name);
        });
    if (err) base::Logf("onboarding: could not load device state after completion: {}", err.message());
    return true;
  });
}

std::function<std::string()> setupMicrophone(MicrophoneSetup setup,
                                             std::shared_ptr<MicrophoneSelection>* out) {
  // Cleared first, so a failed listing leaves the caller holding null.
  if (out) out->reset();
  auto listed = setup.capturer->ListDevices();
  if (!listed.ok()) {
    base::Logf("mic: could not list devices: {}", listed.error().message());
    // No selection, submenu or watcher exists in this case, so every call returns the same fixed
    // text.
    return [] { return std::string(kNoMicrophone); };
  }
  auto selection = std::make_shared<MicrophoneSelection>(std::move(setup));
  selection->start(std::move(listed).value());
  if (out) *out = selection;
  // The closure holds a strong reference, which keeps the selection, its menu wiring and its
  // watcher alive as long as the hint function lives.
  return [selection] { return selection->Hint(); };
}

}  // namespace talvor::app
