#pragma once

#include "base/error.h"
#include "proc/runner.h"

namespace talvor::appactivation {

// Opens the Automation page of the privacy settings without waiting for it.
base::Error OpenAutomationSettings(proc::Runner& runner = proc::SystemRunner());

}  // namespace talvor::appactivation
