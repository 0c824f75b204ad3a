#include "ui/hotkey_capture.h"

#include <cstdint>
#include <mutex>

namespace talvor::ui {

struct HotkeyCaptureGate::State {
  // Held while calling the runtime, so a suspend and its resume reach it in order.
  std::mutex mu;
  bool suspended = false;
  std::function<void(bool)> fn;  // the callback that suspended
  std::unique_ptr<base::Timer> idle_timer;
  std::uint64_t generation = 0;  // of the last start; an older expiry does nothing
};

HotkeyCaptureGate::HotkeyCaptureGate(base::TimerFactory& timers, base::Duration idle)
    : state_(std::make_shared<State>()), timers_(timers), idle_(idle) {}

HotkeyCaptureGate::~HotkeyCaptureGate() { End(); }

void HotkeyCaptureGate::Resume(State& st) {
  if (st.idle_timer) st.idle_timer->Stop();
  ++st.generation;
  if (!st.suspended) return;
  st.suspended = false;
  auto fn = std::move(st.fn);
  st.fn = nullptr;
  if (fn) fn(false);
}

void HotkeyCaptureGate::Set(bool active, std::function<void(bool)> fn) {
  State& st = *state_;
  std::lock_guard lock(st.mu);
  if (!active) {
    Resume(st);
    return;
  }
  if (!st.suspended) {
    if (!fn) return;
    fn(true);
    st.suspended = true;
    st.fn = std::move(fn);
  }
  if (st.idle_timer) st.idle_timer->Stop();
  const std::uint64_t generation = ++st.generation;
  std::weak_ptr<State> weak = state_;
  st.idle_timer = timers_.AfterFunc(idle_, [weak, generation] {
    auto locked = weak.lock();
    if (!locked) return;
    std::lock_guard l(locked->mu);
    if (locked->generation == generation) Resume(*locked);
  });
}

void HotkeyCaptureGate::End() {
  std::lock_guard lock(state_->mu);
  Resume(*state_);
}

}  // namespace talvor::ui
