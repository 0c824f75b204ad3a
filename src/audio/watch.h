#pragma once

// Device-list watching with a 400 ms debounce: a burst of changes gives one call, 400 ms after
// the last change, on a timer task of its own.

#include <functional>
#include <memory>
#include <mutex>

#include "audio/mic_platform.h"
#include "base/duration.h"
#include "base/timer.h"

namespace talvor::audio {

inline constexpr base::Duration kDeviceChangeDebounce = 400 * base::kMillisecond;

class DeviceWatcher {
 public:
  // Both must outlive the watcher.
  DeviceWatcher(MicPlatform& platform, base::TimerFactory& timers);
  ~DeviceWatcher();
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // One callback slot: a second registration replaces the first callback. The returned
  // function stops watching and drops a pending call.
  std::function<void()> WatchDevices(std::function<void()> callback);

  // The platform's listener: (re)arms the debounce timer.
  void deviceListChanged();

 private:
  void stop();

  MicPlatform& platform_;
  base::TimerFactory& timers_;
  std::mutex mu_;
  std::function<void()> callback_;
  std::unique_ptr<base::Timer> pending_;
};

// On this platform's services and the real timers; the runtime registers one watcher.
std::function<void()> WatchDevices(std::function<void()> callback);

}  // namespace talvor::audio
