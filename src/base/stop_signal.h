#pragma once

// StopSignal: a one-shot signal (Go's `close(done)` on a chan struct{}). Closing it wakes every
// waiter at once, now and later; it never opens again. Copies share one signal, so a worker can
// hold its own copy and outlive the owner that closes it.
//
// wait_detail holds what Select (base/select.h) needs to wait on signals and channels together.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "base/duration.h"

namespace talvor::base {

namespace wait_detail {

// One waiting thread. Whatever it waits on calls Wake when its state changes; Wait returns once
// woken (at once when a wake came while it was not yet waiting) and clears the wake.
class Waiter {
 public:
  void Wake();
  void Wait();
  // False when the deadline passed without a wake.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The lock and the waiter list of one channel or signal. A state change is made under `mu` and
// followed by WakeAllLocked, still under `mu`; a waiter is added and removed under `mu` too, so
// once removed it is never woken again.
class Waitable {
 public:
  std::mutex mu;

  void AddWaiterLocked(Waiter* w) { waiters_.push_back(w); }
  void RemoveWaiterLocked(Waiter* w);
  void WakeAllLocked() {
    for (Waiter* w : waiters_) w->Wake();
  }

 private:
  std::vector<Waiter*> waiters_;
};

}  // namespace wait_detail

class StopSignal {
 public:
  // A new, open signal.
  StopSignal();

  // Closes the signal; later calls do nothing. Safe from any thread.
  void Close() const;
  bool Closed() const;

  // Waits until the signal is closed.
  void Wait() const;
  // True when the signal closed within `timeout`.
  bool WaitFor(Duration timeout) const;

  // Two handles to the same signal.
  bool SameAs(const StopSignal& other) const { return state_ == other.state_; }

 private:
  friend class Select;
  struct State : wait_detail::Waitable {
    bool closed = false;
  };
  static bool TryClosed(void* self, void* out);

  std::shared_ptr<State> state_;
};

}  // namespace talvor::base
