#pragma once

// One-shot timers with Go's time.AfterFunc semantics: after a duration the callback runs on a
// timer worker thread, never on the caller's and never under a lock of the timer service.
// Library code takes a `TimerFactory&` (SystemTimers() by default) so that tests can pass
// testing::FakeTimers (testing/fake_timers.h) and move time by hand.

#include <functional>
#include <memory>

#include "base/duration.h"

namespace talvor::base {

class Timer {
 public:
  // Destroying the handle stops a timer that has not fired yet (it does not wait for a callback
  // that is already running).
  virtual ~Timer() = default;

  // Prevents the callback from running. True when this call stopped the timer; false when it
  // had already fired (its callback may be running or done) or had been stopped. Like Go's Stop,
  // it does not wait for a running callback.
  virtual bool Stop() = 0;
};

class TimerFactory {
 public:
  virtual ~TimerFactory() = default;

  // Arms a timer that calls `fn` once, `d` from now; d <= 0 fires as soon as possible. Due
  // timers are taken in due order, equal deadlines in the order they were armed (SystemTimers
  // may then run callbacks that came due together side by side, as Go does; FakeTimers runs
  // them one after another). `fn` must not throw.
  [[nodiscard]] virtual std::unique_ptr<Timer> AfterFunc(Duration d, std::function<void()> fn) = 0;
};

// Real time on the monotonic clock. One scheduler thread, started with the first timer, keeps
// the deadlines; due callbacks run on a small pool of worker threads that grows when every
// worker is busy, so a slow callback does not hold back the others (as goroutines would not).
// Idle workers end after a while. The service lives until the process ends.
TimerFactory& SystemTimers();

}  // namespace talvor::base
