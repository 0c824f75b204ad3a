#pragma once

// A clock for tests that moves only when told to.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/duration.h"
#include "base/time.h"

namespace talvor::testing {

// A clock that stands still until it is set or advanced. Thread-safe. Listeners hear every change
// of time, which lets timers fire on it.
class FakeClock final : public base::Clock {
 public:
  using ListenerId = uint64_t;
  using Listener = std::function<void(base::Time now)>;

  // Starts at `start`; by default 2026-03-01T09:15:00Z, presented in UTC.
  FakeClock();
  explicit FakeClock(base::Time start);

  base::Time Now() const override;
  void Set(base::Time t);
  // Moves the time forward (or back, for a negative d).
  void Advance(base::Duration d);

  // Called after each Set/Advance with the new time, outside the clock's lock (a listener may
  // call Now, AddListener and RemoveListener, not Set or Advance). Changes are announced one at
  // a time, in order. A listener removed while an announcement runs may still hear that one.
  ListenerId AddListener(Listener listener);
  void RemoveListener(ListenerId id);

 private:
  void Announce(base::Time now);

  mutable std::mutex mu_;
  base::Time now_;
  ListenerId next_id_ = 1;
  std::map<ListenerId, Listener> listeners_;
  std::mutex announce_mu_;  // serialises Set/Advance with their announcements
};

}  // namespace talvor::testing
