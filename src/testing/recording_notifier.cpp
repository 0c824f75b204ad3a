/*
 * Records notifier and haptic calls under a mutex and wakes waiters through a condition variable,
 * so a test can block in WaitFor until a count is reached or the bound passes; each delivery keeps
 * the calling thread's id.
 */
#include "testing/recording_notifier.h"

namespace talvor::testing {

void RecordingNotifier::Deliver(std::string_view title, std::string_view body) {
  std::lock_guard lock(mu_);
  deliveries_.push_back(Delivery{std::string(title), std::string(body), std::this_thread::get_id()});
  cv_.notify_all();
}

bool RecordingNotifier::WaitFor(std::size_t n, std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  // Returns the predicate's value, so reaching n right at the deadline still yields true.
  return cv_.wait_for(lock, bound, [&] { return deliveries_.size() >= n; });
}

std::vector<RecordingNotifier::Delivery> RecordingNotifier::deliveries() const {
  std::lock_guard lock(mu_);
  return deliveries_;
}

void HapticCounter::Perform() {
  std::lock_guard lock(mu_);
  ++count_;
  cv_.notify_all();
}

bool HapticCounter::WaitFor(int n, std::chrono::milliseconds bound) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, bound, [&] { return count_ >= n; });
}

int HapticCounter::count() const {
  std::lock_guard lock(mu_);
  return count_;
}

}  // namespace talvor::testing
