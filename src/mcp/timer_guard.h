#pragma once

// Timer callbacks that may fire after their owner has begun to go away: a guarded callback runs
// only until Stop, and Stop waits for the ones already running, so the owner can be destroyed
// right after it.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace talvor::mcp {

class TimerGuard {
 public:
  TimerGuard() : state_(std::make_shared<State>()) {}

  template <class F>
  std::function<void()> Wrap(F fn) const {
    return [state = state_, fn = std::move(fn)]() mutable {
      {
        std::lock_guard g(state->mu);
        if (state->stopped) return;
        ++state->running;
      }
      fn();
      std::lock_guard g(state->mu);
      --state->running;
      state->cv.notify_all();
    };
  }

  // Must not be called from a guarded callback.
  void Stop() {
    std::unique_lock g(state_->mu);
    state_->stopped = true;
    state_->cv.wait(g, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool stopped = false;
    int running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace talvor::mcp
