#pragma once

// The platform's microphone services: the permission status, the blocking permission request,
// and watching the list of audio devices. On Linux the microphone needs no permission and
// watching is a PulseAudio subscription; tests use testing::FakeMicPlatform.

#include <functional>

namespace talvor::audio {

class MicPlatform {
 public:
  virtual ~MicPlatform() = default;

  // 1 authorized, 2 denied, 3 restricted, 4 not determined, anything else unavailable.
  virtual int PermissionStatus() = 0;
  // Asks the user; blocks until they answer. 1 when access was granted, else 0.
  virtual int RequestPermission() = 0;
  // Calls `listener` on a thread of the platform's own after each change of the device list.
  // A second call while watching keeps the one listener in place.
  virtual void StartWatchingDevices(std::function<void()> listener) = 0;
  // Returns once the listener is no longer called.
  virtual void StopWatchingDevices() = 0;
};

// This platform's services; lives until the process ends.
MicPlatform& SystemMicPlatform();

}  // namespace talvor::audio
