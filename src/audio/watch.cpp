#include "audio/watch.h"

#include <utility>

namespace talvor::audio {

DeviceWatcher::DeviceWatcher(MicPlatform& platform, base::TimerFactory& timers)
    : platform_(platform), timers_(timers) {}

DeviceWatcher::~DeviceWatcher() {
  std::unique_ptr<base::Timer> pending;
  {
    std::lock_guard lock(mu_);
    pending = std::move(pending_);
  }
  if (pending) pending->Stop();
}

std::function<void()> DeviceWatcher::WatchDevices(std::function<void()> callback) {
  {
    std::lock_guard lock(mu_);
    callback_ = std::move(callback);
  }
  platform_.StartWatchingDevices([this] { deviceListChanged(); });
  return [this] { stop(); };
}

void DeviceWatcher::deviceListChanged() {
  std::lock_guard lock(mu_);
  if (pending_) pending_->Stop();
  pending_ = timers_.AfterFunc(kDeviceChangeDebounce, [callback = callback_] {
    if (callback) callback();
  });
}

void DeviceWatcher::stop() {
  // Not under mu_: the platform waits for a listener call that may be waiting for mu_.
  platform_.StopWatchingDevices();
  std::unique_ptr<base::Timer> pending;
  {
    std::lock_guard lock(mu_);
    callback_ = nullptr;
    pending = std::move(pending_);
  }
  if (pending) pending->Stop();
}

std::function<void()> WatchDevices(std::function<void()> callback) {
  // Never destroyed: the platform's notification thread may outlive static destruction.
  static DeviceWatcher* watcher = new DeviceWatcher(SystemMicPlatform(), base::SystemTimers());
  return watcher->WatchDevices(std::move(callback));
}

}  // namespace talvor::audio
