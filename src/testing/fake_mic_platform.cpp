/*
 * Keeps all fake state under one mutex with one condition variable, which both sides of a
 * permission request use. RequestPermission marks a request pending and blocks until Answer
 * supplies a value. Answer first waits for such a request, so the test and the code under test may
 * reach them in either order.
 */
#include "testing/fake_mic_platform.h"

namespace talvor::testing {

void FakeMicPlatform::SetStatus(int status) {
  std::lock_guard lock(mu_);
  status_ = status;
}

void FakeMicPlatform::WaitPending() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return pending_; });
}

void FakeMicPlatform::Answer(int answer) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return pending_; });
  answer_ = answer;
  pending_ = false;
  changed_.notify_all();
}

int FakeMicPlatform::Requests() {
  std::lock_guard lock(mu_);
  return requests_;
}

bool FakeMicPlatform::NotifyChange() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mu_);
    // The listener is copied and called with the mutex released, so it may call back into this
    // object, for example StopWatchingDevices, without deadlocking.
    listener = listener_;
  }
  if (!listener) return false;
  listener();
  return true;
}

int FakeMicPlatform::StartCalls() {
  std::lock_guard lock(mu_);
  return starts_;
}

int FakeMicPlatform::StopCalls() {
  std::lock_guard lock(mu_);
  return stops_;
}

bool FakeMicPlatform::Watching() {
  std::lock_guard lock(mu_);
  return static_cast<bool>(listener_);
}

int FakeMicPlatform::PermissionStatus() {
  std::lock_guard lock(mu_);
  return status_;
}

int FakeMicPlatform::RequestPermission() {
  std::unique_lock lock(mu_);
  ++requests_;
  pending_ = true;
  // Cleared so that an answer to an earlier request cannot satisfy this one.
  answer_.reset();
  changed_.notify_all();
  changed_.wait(lock, [this] { return answer_.has_value(); });
  return *answer_;
}

void FakeMicPlatform::StartWatchingDevices(std::function<void()> listener) {
  std::lock_guard lock(mu_);
  ++starts_;
  listener_ = std::move(listener);
}

void FakeMicPlatform::StopWatchingDevices() {
  std::lock_guard lock(mu_);
  ++stops_;
  listener_ = nullptr;
}

}  // namespace talvor::testing
