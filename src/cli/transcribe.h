#pragma once

// `talvor transcribe <file|folder>...`: one batch of media files, progress on standard error,
// the transcripts on standard output and on the clipboard, a history entry per file.

#include <string>
#include <vector>

#include "cli/common.h"

namespace talvor::cli {

// Takes the words after "transcribe"; returns the process's exit status.
int runTranscribe(const std::vector<std::string>& args);
int runTranscribe(const std::vector<std::string>& args, IO& io);

}  // namespace talvor::cli
