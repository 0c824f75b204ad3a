#pragma once

// Clock: where library code gets the current time, so that tests can set it. Production code
// takes a `const Clock&` (SystemClock() by default); tests pass a FakeClock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "base/duration.h"
#include "base/time.h"

namespace talvor::base {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

// The process's real clock (base::Now(): local time with a monotonic reading).
const Clock& SystemClock();

// A clock that stands still until it is set or advanced. Thread-safe. Listeners hear every change
// of time, which lets timers fire on it.
class FakeClock final : public Clock {
 public:
  using ListenerId = uint64_t;
  using Listener = std::function<void(Time now)>;

  // Starts at `start`; by default 2026-03-01T09:15:00Z, presented in UTC.
  FakeClock();
  explicit FakeClock(Time start);

  Time Now() const override;
  void Set(Time t);
  // Moves the time forward (or back, for a negative d).
  void Advance(Duration d);

  // Called after each Set/Advance with the new time, outside the clock's lock (a listener may
  // call Now, AddListener and RemoveListener, not Set or Advance). Changes are announced one at
  // a time, in order. A listener removed while an announcement runs may still hear that one.
  ListenerId AddListener(Listener listener);
  void RemoveListener(ListenerId id);

 private:
  void Announce(Time now);

  mutable std::mutex mu_;
  Time now_;
  ListenerId next_id_ = 1;
  std::map<ListenerId, Listener> listeners_;
  std::mutex announce_mu_;  // serialises Set/Advance with their announcements
};

}  // namespace talvor::base
