#pragma once

// A worker that asks something once per period until the answer says stop or the worker group
// is asked to stop. The onboarding pollers and the Accessibility wait use it.

#include <functional>
#include <string>

#include "app/worker_group.h"
#include "base/duration.h"
#include "base/timer.h"

namespace talvor::app {

// `tick` runs on the worker, first one period after the start; it returns true to end polling.
void spawnPoller(WorkerGroup& workers, std::string name, base::TimerFactory& timers,
                 base::Duration period, std::function<bool()> tick);

}  // namespace talvor::app
