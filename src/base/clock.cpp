/*
 * Supplies the process-wide Clock; its single static instance reads base::Now.
 */
#include "base/clock.h"

namespace talvor::base {
namespace {

class RealClock final : public Clock {
 public:
  Time Now() const override { return base::Now(); }
};

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

}  // namespace talvor::base
