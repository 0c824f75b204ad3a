#pragma once

// Microphone services for tests: a status the test sets, a permission request that blocks until
// the test answers it, and a device listener the test triggers.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "audio/mic_platform.h"

namespace talvor::testing {

class FakeMicPlatform final : public audio::MicPlatform {
 public:
  void SetStatus(int status);
  // Waits until a request is pending.
  void WaitPending();
  // Waits until a request is pending, then answers it (1 granted, 0 refused).
  void Answer(int answer);
  int Requests();

  // Calls the listener as a device change would; false when nobody watches.
  bool NotifyChange();
  int StartCalls();
  int StopCalls();
  bool Watching();

  int PermissionStatus() override;
  int RequestPermission() override;
  void StartWatchingDevices(std::function<void()> listener) override;
  void StopWatchingDevices() override;

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int status_ = 1;
  int requests_ = 0;
  bool pending_ = false;
  std::optional<int> answer_;
  std::function<void()> listener_;
  int starts_ = 0;
  int stops_ = 0;
};

}  // namespace talvor::testing
