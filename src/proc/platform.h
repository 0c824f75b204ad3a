#pragma once

// Which program this platform runs for an allowed command.

#include <string>
#include <string_view>

#include "base/result.h"
#include "proc/runner.h"

namespace talvor::proc {

// The program to start for a validated command: the command itself (a path in its cleaned
// form), a local stand-in, or "proc: <name> is not supported on this platform".
base::Result<std::string> PlatformCommand(std::string_view command, const Runner& runner);

}  // namespace talvor::proc
