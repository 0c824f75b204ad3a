/*
 * Runs a select over cases that each pair a Waitable's lock with a try function. TryAll tries
 * every case under its own waitable's lock, starting after the last winner when rotating.
 * WaitUntil registers one Waiter on every non-null waitable, retries after each wake, and
 * unregisters before returning. Wait, WaitFor and Poll are thin entries into these two that differ
 * only in the deadline, and Stop adds a case over a signal's shared state.
 */
#include "base/select.h"

namespace talvor::base {

using SteadyClock = std::chrono::steady_clock;

size_t Select::Stop(const StopSignal& signal) {
  StopSignal::State* s = signal.state_.get();
  return AddCase(s, &StopSignal::TryClosed, s, nullptr);
}

size_t Select::AddCase(wait_detail::Waitable* waitable, TryFn try_locked, void* self, void* out) {
  cases_.push_back(Case{waitable, try_locked, self, out});
  return cases_.size() - 1;
}

std::optional<size_t> Select::TryAll() {
  const size_t n = cases_.size();
  // With rotation and four cases after case 2 won, next_ is 3, so the scan goes 3, 0, 1, 2; the
  // modulo also wraps next_ when the last case won and next_ equals n. Without rotation the scan
  // always starts at 0.
  const size_t first = rotate_ && n > 0 ? next_ % n : 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (first + k) % n;
    const Case& c = cases_[i];
    if (c.waitable == nullptr) continue;
    std::lock_guard lock(c.waitable->mu);
    // The lock is held across the check and the completion, so no other thread can take the value
    // between them.
    if (c.try_locked(c.self, c.out)) {
      next_ = i + 1;
      return i;
    }
  }
  return std::nullopt;
}

std::optional<size_t> Select::WaitUntil(const SteadyClock::time_point* deadline) {
  if (auto chosen = TryAll()) return chosen;
  // Registered before the next check, so a change between check and wait is not missed: it
  // leaves the waiter woken.
  wait_detail::Waiter waiter;
  for (const Case& c : cases_) {
    if (c.waitable == nullptr) continue;
    std::lock_guard lock(c.waitable->mu);
    c.waitable->AddWaiterLocked(&waiter);
  }
  std::optional<size_t> chosen;
  for (;;) {
    chosen = TryAll();
    if (chosen) break;
    if (deadline == nullptr) {
      waiter.Wait();
    } else if (!waiter.WaitUntil(*deadline)) {
      // One last check at the deadline completes a case that became ready just as time ran out,
      // instead of reporting a timeout.
      chosen = TryAll();
      break;
    }
  }
  // Removing the stack-local waiter under each lock means no waitable can wake it after this
  // function returns.
  for (const Case& c : cases_) {
    if (c.waitable == nullptr) continue;
    std::lock_guard lock(c.waitable->mu);
    c.waitable->RemoveWaiterLocked(&waiter);
  }
  return chosen;
}

// Without a deadline the loop only ends with a case chosen, so the optional always holds a value
// here.
size_t Select::Wait() { return *WaitUntil(nullptr); }

std::optional<size_t> Select::WaitFor(Duration timeout) {
  const auto now = SteadyClock::now();
  // A timeout beyond the clock's range means no timeout rather than an overflow.
  if (timeout.ToChrono() > SteadyClock::time_point::max() - now) return WaitUntil(nullptr);
  const auto deadline = now + timeout.ToChrono();
  return WaitUntil(&deadline);
}

std::optional<size_t> Select::Poll() { return TryAll(); }

}  // namespace talvor::base
