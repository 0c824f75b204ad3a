#pragma once

// Timers on a FakeClock, for tests: a timer fires only when the clock is set or advanced to its
// deadline or past it. Callbacks run on the FakeTimers' own worker thread, one at a time, in due
// order, and Set/Advance return only after every callback they made due has run (including
// timers those callbacks armed that were already due). So after `clock.Advance(200 * kMillisecond)`
// a test sees the effects of the timers that came due, without sleeping.
//
// Callbacks must not Set or Advance the clock (the clock is busy announcing the change that
// runs them); they may read it, arm and stop timers.

#include <condition_variable>
#include <cstdint>
#include <memory>

#include "base/duration.h"
#include "base/timer.h"
#include "testing/fake_clock.h"

namespace talvor::testing {

class FakeTimers final : public base::TimerFactory {
 public:
  // The clock must outlive this object.
  explicit FakeTimers(FakeClock& clock);
  // Pending timers are dropped; a callback that is running is waited for.
  ~FakeTimers() override;
  FakeTimers(const FakeTimers&) = delete;
  FakeTimers& operator=(const FakeTimers&) = delete;

  std::unique_ptr<base::Timer> AfterFunc(base::Duration d, std::function<void()> fn) override;

  // Waits until no callback is running or waiting to run (for timers armed already due, which
  // fire without a clock change).
  void WaitIdle();

  // Timers armed and neither fired nor stopped.
  size_t Pending() const;
  // Timers armed since construction, for tests whose timers are armed by another thread.
  uint64_t Armed() const;
  // Waits in real time until at least `count` timers have been armed; false after `timeout`.
  bool WaitArmed(uint64_t count, base::Duration timeout);

 private:
  struct State;
  std::shared_ptr<State> state_;
  FakeClock& clock_;
  FakeClock::ListenerId listener_ = 0;
};

}  // namespace talvor::testing
