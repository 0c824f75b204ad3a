#pragma once

// Clock: where library code gets the current time, so that tests can set it. Production code
// takes a `const Clock&` (SystemClock() by default); tests pass a testing::FakeClock
// (testing/fake_clock.h).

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

}  // namespace talvor::base
