#pragma once

// The allowed-command runner: the only road by which the program starts external tools (the
// credential store's `security` aside). Every call is checked with Validate first; a refused
// call starts nothing, logs nothing and returns the check's error. Allowed commands run without
// a shell, with exactly the given arguments and the program's environment. Failures are logged
// as "proc: <name> failed with <n> arg(s): <summary>", never with their arguments.
//
// On Linux "open" runs xdg-open when it is installed; "osascript", "launchctl" and "afplay"
// answer "proc: <name> is not supported on this platform" without running anything.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "proc/runner.h"

namespace talvor::proc {

// Returns once the process has started.
base::Error Start(std::string_view command, const std::vector<std::string>& args,
                  Runner& runner = SystemRunner());

// Waits; a non-zero exit is an error.
base::Error Run(std::string_view command, const std::vector<std::string>& args,
                Runner& runner = SystemRunner());

// Standard output and error as interleaved; on failure, what was collected and the error.
Completion CombinedOutput(std::string_view command, const std::vector<std::string>& args,
                          Runner& runner = SystemRunner());

// As CombinedOutput, without logging a failure.
Completion QuietCombinedOutput(std::string_view command, const std::vector<std::string>& args,
                               Runner& runner = SystemRunner());

// Standard output only.
Completion Output(std::string_view command, const std::vector<std::string>& args,
                  Runner& runner = SystemRunner());

}  // namespace talvor::proc
