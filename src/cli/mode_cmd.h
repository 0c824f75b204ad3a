#pragma once

// `talvor mode <list|show|current|set>`: the configuration's modes and the manual mode.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/common.h"
#include "mode/mode.h"

namespace talvor::cli {

int runMode(const std::vector<std::string>& args);
int runMode(const std::vector<std::string>& args, IO& io);
base::Error execMode(const std::vector<std::string>& args, IO& io);

// One walk over the modes: exact id or name at once; a unique name match ignoring case.
base::Result<mode::Mode> resolveRuntimeMode(const std::vector<mode::Mode>& modes, std::string_view ref);

// Stores the manual mode in state.json, then tells a running application; returns the
// application's answer when it gave one, else the looked-up mode's id and name.
base::Result<std::pair<std::string, std::string>> setManualMode(IO& io, const config::Manager& cfg,
                                                                std::string_view ref);

}  // namespace talvor::cli
