/*
 * Tracks one service's capture suspension: Set(true) suspends through the page's function once and
 * restarts a 30 s release timer, while Set(false), Release or the timer resume it once. State sits
 * behind a shared_ptr, so timer callbacks hold only a weak reference and do nothing after the flag
 * is destroyed.
 */
#include "localapi/capture_flag.h"

namespace talvor::localapi {

CaptureFlag::CaptureFlag(base::TimerFactory& timers)
    : timers_(timers), state_(std::make_shared<State>()) {}

CaptureFlag::~CaptureFlag() {
  std::lock_guard lock(state_->mu);
  if (state_->timer) state_->timer->Stop();
  state_->timer.reset();
}

// The function is called under the lock, so a suspension and its resume reach the runtime in
// the order they were decided.
void CaptureFlag::Set(bool active, const CaptureFunc& fn) {
  if (!active) return ReleaseIf(state_, 0, true);
  if (!fn) return;
  std::lock_guard lock(state_->mu);
  // Each active report gets a new generation; a timer from an earlier report that fires later sees
  // the mismatch and leaves the suspension alone.
  const std::uint64_t gen = ++state_->generation;
  if (state_->timer) state_->timer->Stop();
  std::weak_ptr<State> weak = state_;
  state_->timer = timers_.AfterFunc(kCaptureRelease, [weak, gen] {
    if (auto st = weak.lock()) ReleaseIf(st, gen, false);
  });
  if (!state_->on) {
    state_->on = true;
    state_->fn = fn;
    fn(true);
  }
}

void CaptureFlag::Release() { ReleaseIf(state_, 0, true); }

void CaptureFlag::ReleaseIf(const std::shared_ptr<State>& st, std::uint64_t generation, bool any) {
  std::lock_guard lock(st->mu);
  if (!st->on || (!any && generation != st->generation)) return;
  st->on = false;
  if (any && st->timer) st->timer->Stop();
  CaptureFunc fn = std::move(st->fn);
  st->fn = nullptr;
  if (fn) fn(false);
}

bool CaptureFlag::active() const {
  std::lock_guard lock(state_->mu);
  return state_->on;
}

}  // namespace talvor::localapi
