#pragma once

// `talvor cleanup <status|on|off|toggle>` and `talvor config repair`.

#include <string>
#include <vector>

#include "base/result.h"
#include "cli/common.h"
#include "cli/control.h"

namespace talvor::cli {

int runCleanup(const std::vector<std::string>& args);
int runCleanup(const std::vector<std::string>& args, IO& io);
int runConfig(const std::vector<std::string>& args);
int runConfig(const std::vector<std::string>& args, IO& io);

// The switch as the running application has it, else as state.json has it.
base::Result<LiveCleanup> currentCleanupState(const config::Manager& cfg);
// Stores the switch in state.json, then tells a running application.
base::Error setCleanupState(IO& io, const config::Manager& cfg, bool enabled);

}  // namespace talvor::cli
