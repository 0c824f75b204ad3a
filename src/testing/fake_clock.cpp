/*
 * Keeps the time under mu_ and announces each change to a copy of the listeners taken under mu_
 * but called after mu_ is released. Listeners can therefore call Now or add and remove listeners.
 * announce_mu_ is held through each whole Set or Advance, so announcements never interleave and
 * arrive in the order of the changes.
 */
#include "testing/fake_clock.h"

#include <utility>
#include <vector>

namespace talvor::testing {

FakeClock::FakeClock() : FakeClock(base::Date(2026, 3, 1, 9, 15, 0, 0, base::Location::kUTC)) {}

FakeClock::FakeClock(base::Time start) : now_(std::move(start)) {}

base::Time FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::Set(base::Time t) {
  std::lock_guard announce(announce_mu_);
  {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  Announce(std::move(t));
}

void FakeClock::Advance(base::Duration d) {
  std::lock_guard announce(announce_mu_);
  base::Time now;
  {
    std::lock_guard lock(mu_);
    // The new time is computed from the current one under mu_, so concurrent advances never lose a
    // step. The result is copied out for the announcement.
    now_ = now_.Add(d);
    now = now_;
  }
  Announce(std::move(now));
}

FakeClock::ListenerId FakeClock::AddListener(Listener listener) {
  std::lock_guard lock(mu_);
  const ListenerId id = next_id_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void FakeClock::RemoveListener(ListenerId id) {
  std::lock_guard lock(mu_);
  listeners_.erase(id);
}

void FakeClock::Announce(base::Time now) {
  std::vector<Listener> snapshot;
  {
    std::lock_guard lock(mu_);
    snapshot.reserve(listeners_.size());
    // Copies are called, so a listener removed during the calls may still hear this change.
    for (const auto& [id, l] : listeners_) snapshot.push_back(l);
  }
  for (const Listener& l : snapshot) l(now);
}

}  // namespace talvor::testing
