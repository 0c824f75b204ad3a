#include "base/ticker.h"

#include <cassert>
#include <mutex>

namespace talvor::base {

struct Ticker::State {
  State(TimerFactory& t, Duration p, Chan<Empty> ch) : timers(t), period(p), c(std::move(ch)) {}

  // Arms the next tick. Called with `mu` held.
  void ArmLocked(const std::shared_ptr<State>& self) {
    std::weak_ptr<State> weak = self;
    timer = timers.AfterFunc(period, [weak] {
      if (auto s = weak.lock()) s->Fire(s);
    });
  }

  void Fire(const std::shared_ptr<State>& self) {
    std::unique_ptr<Timer> fired;  // declared first: released after the lock below
    std::lock_guard lock(mu);
    if (stopped) return;
    c.TrySend(Empty{});  // a full slot means the reader has not taken the last tick: drop
    fired = std::move(timer);
    ArmLocked(self);
  }

  TimerFactory& timers;
  const Duration period;
  const Chan<Empty> c;
  std::mutex mu;
  bool stopped = false;
  std::unique_ptr<Timer> timer;
};

Ticker::Ticker(TimerFactory& timers, Duration period)
    : state_(std::make_shared<State>(timers, period, c_)) {
  assert(period.ns > 0);
  std::lock_guard lock(state_->mu);
  state_->ArmLocked(state_);
}

Ticker::~Ticker() { Stop(); }

void Ticker::Stop() {
  std::unique_ptr<Timer> timer;
  {
    std::lock_guard lock(state_->mu);
    state_->stopped = true;
    timer = std::move(state_->timer);
  }
  if (timer) timer->Stop();
}

}  // namespace talvor::base
