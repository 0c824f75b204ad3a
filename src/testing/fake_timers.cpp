#include "testing/fake_timers.h"

#include <deque>
#include <thread>
#include <vector>

#include "base/timer_queue.h"

namespace talvor::testing {

struct FakeTimers::State final : base::timer_detail::Core {
  std::condition_variable changed;  // work arrived, work finished, a timer was armed
  std::deque<std::function<void()>> ready;
  bool running = false;
  bool quit = false;
  uint64_t armed = 0;
  std::thread worker;
  std::thread::id worker_id;  // set before the listener exists, never changed

  bool IdleLocked() const { return ready.empty() && !running; }

  // Queues the callbacks due at `now`. Called with `mu` held.
  void QueueDueLocked(int64_t now) {
    std::vector<std::function<void()>> due;
    queue.PopDue(now, due);
    for (auto& fn : due) ready.push_back(std::move(fn));
    if (!due.empty()) changed.notify_all();
  }

  void Work() {
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [this] { return quit || !ready.empty(); });
      if (quit) return;
      auto fn = std::move(ready.front());
      ready.pop_front();
      running = true;
      lock.unlock();
      fn();
      fn = nullptr;
      lock.lock();
      running = false;
      changed.notify_all();
    }
  }

  // Announced by the clock: fire what is due and wait for it, unless this is the worker itself.
  void OnTime(base::Time now) {
    std::unique_lock lock(mu);
    if (quit) return;
    QueueDueLocked(now.UnixNano());
    if (std::this_thread::get_id() == worker_id) return;
    changed.wait(lock, [this] { return quit || IdleLocked(); });
  }
};

FakeTimers::FakeTimers(FakeClock& clock) : state_(std::make_shared<State>()), clock_(clock) {
  state_->worker = std::thread([s = state_.get()] { s->Work(); });
  state_->worker_id = state_->worker.get_id();
  // The listener holds the state, not `this`: the clock may still announce to it once after
  // RemoveListener.
  listener_ = clock_.AddListener([s = state_](base::Time now) { s->OnTime(now); });
}

FakeTimers::~FakeTimers() {
  clock_.RemoveListener(listener_);
  std::vector<std::function<void()>> dropped;
  std::deque<std::function<void()>> unrun;
  {
    std::lock_guard lock(state_->mu);
    state_->quit = true;
    state_->queue.Clear(dropped);
    unrun.swap(state_->ready);
    state_->changed.notify_all();
  }
  state_->worker.join();
}

std::unique_ptr<base::Timer> FakeTimers::AfterFunc(base::Duration d, std::function<void()> fn) {
  const int64_t now = clock_.Now().UnixNano();
  std::lock_guard lock(state_->mu);
  auto entry = state_->queue.Push(base::timer_detail::DeadlineAfter(now, d), std::move(fn));
  ++state_->armed;
  state_->changed.notify_all();
  if (d.ns <= 0) state_->QueueDueLocked(now);
  return std::make_unique<base::timer_detail::QueuedTimer>(state_, std::move(entry));
}

void FakeTimers::WaitIdle() {
  std::unique_lock lock(state_->mu);
  state_->changed.wait(lock, [this] { return state_->quit || state_->IdleLocked(); });
}

size_t FakeTimers::Pending() const {
  std::lock_guard lock(state_->mu);
  return state_->queue.size();
}

uint64_t FakeTimers::Armed() const {
  std::lock_guard lock(state_->mu);
  return state_->armed;
}

bool FakeTimers::WaitArmed(uint64_t count, base::Duration timeout) {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, timeout.ToChrono(), [&] { return state_->armed >= count; });
}

}  // namespace talvor::testing
