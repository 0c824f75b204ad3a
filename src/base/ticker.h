#pragma once

// Ticker: Go's time.Ticker on a TimerFactory. Every `period` it offers one tick to C(), a channel
// with one slot; a tick that finds the slot still full is dropped, so a slow reader sees one tick
// rather than a backlog. With FakeTimers, each clock advance past a deadline gives a tick, which
// lets tests drive a poller step by step.

#include <memory>

#include "base/chan.h"
#include "base/duration.h"
#include "base/timer.h"

namespace talvor::base {

class Ticker {
 public:
  // Starts ticking; the first tick comes one period from now. `period` must be positive; the
  // factory must outlive the ticker's last tick (SystemTimers and a test's FakeTimers do).
  Ticker(TimerFactory& timers, Duration period);
  // Stops it.
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  const Chan<Empty>& C() const { return c_; }

  // No tick is offered after this returns (one already in the channel stays there). The channel
  // is not closed, as in Go. Safe to call more than once and from any thread.
  void Stop();

 private:
  struct State;
  Chan<Empty> c_{1};
  std::shared_ptr<State> state_;
};

}  // namespace talvor::base
