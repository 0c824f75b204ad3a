/*
 * Implements the wake-up primitive Select builds on, and the stop signal on top of it. A Waiter is
 * a flag and a condition variable that a Waitable sets under the waitable's own lock. StopSignal
 * keeps its closed flag in a shared Waitable state, and its Wait and WaitFor are a one-case Select
 * over TryClosed.
 */
#include "base/stop_signal.h"

#include <algorithm>

#include "base/select.h"

namespace talvor::base {
namespace wait_detail {

void Waiter::Wake() {
  std::lock_guard lock(mu_);
  woken_ = true;
  cv_.notify_one();
}

void Waiter::Wait() {
  std::unique_lock lock(mu_);
  // The predicate lets a wake that came before the wait return at once and absorbs spurious
  // wakeups.
  cv_.wait(lock, [this] { return woken_; });
  // Cleared so the next Wait in Select's retry loop blocks until a new wake.
  woken_ = false;
}

bool Waiter::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_until(lock, deadline, [this] { return woken_; })) return false;
  woken_ = false;
  return true;
}

void Waitable::RemoveWaiterLocked(Waiter* w) {
  auto it = std::find(waiters_.begin(), waiters_.end(), w);
  if (it != waiters_.end()) waiters_.erase(it);
}

}  // namespace wait_detail

StopSignal::StopSignal() : state_(std::make_shared<State>()) {}

void StopSignal::Close() const {
  std::lock_guard lock(state_->mu);
  // Only the first Close sets the flag and wakes waiters; the flag never goes back.
  if (state_->closed) return;
  state_->closed = true;
  state_->WakeAllLocked();
}

bool StopSignal::Closed() const {
  std::lock_guard lock(state_->mu);
  return state_->closed;
}

void StopSignal::Wait() const {
  Select sel;
  sel.Stop(*this);
  sel.Wait();
}

bool StopSignal::WaitFor(Duration timeout) const {
  Select sel;
  sel.Stop(*this);
  return sel.WaitFor(timeout).has_value();
}

// Select calls this with the state's mu held, so closed is read without locking here; out is
// unused.
bool StopSignal::TryClosed(void* self, void*) { return static_cast<State*>(self)->closed; }

}  // namespace talvor::base
