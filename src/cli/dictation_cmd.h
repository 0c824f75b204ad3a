#pragma once

// `talvor dictation` and `talvor quick-capture` <start|stop|status>: a live recording in the
// running application, driven from a terminal through its control routes.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/common.h"

namespace talvor::cli {

// `name` is the command's word ("dictation" or "quick-capture"), `capture_mode` what it asks
// for ("dictation" or "quick_capture"); `args` the words after the command.
int runLiveCaptureCommand(std::string_view name, std::string_view capture_mode,
                          const std::vector<std::string>& args);
int runLiveCaptureCommand(std::string_view name, std::string_view capture_mode,
                          const std::vector<std::string>& args, IO& io);

// One action ("start", "stop" or "status") with its flags; the process's status.
int runDictationAction(IO& io, std::string_view name, std::string_view capture_mode, std::string_view action,
                       const std::vector<std::string>& args);

// The error's line on standard error, in the words a user of the command understands.
void printDictationError(IO& io, std::string_view name, const base::Error& err);

}  // namespace talvor::cli
