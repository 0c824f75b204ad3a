#pragma once

// The allow-list: the only commands the program starts, each with its argument rules.

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "proc/runner.h"

namespace talvor::proc {

// Nil when `command` with `args` may run. A command given as a path passes only when it is
// the command found on the search path (through `runner`) or lies in a system binary
// directory, so that "/tmp/x/ffmpeg" is refused. The first failing rule decides:
//   "proc: empty command name", "proc: invalid NUL byte in %q", "proc: command %q is not
//   allowed", or the command's own argument message ("proc: invalid open target", ...).
base::Error Validate(std::string_view command, std::span<const std::string> args,
                     const Runner& runner);

// An absolute path, or a URL with scheme file, http, https or x-apple.systempreferences.
bool ValidOpenTarget(std::string_view target);

// A path that stays inside /System/Library/Sounds/ and ends in .aiff, .wav or .caf.
bool ValidSystemSound(std::string_view path);

// The two native dialogs: "--file-selection --directory", or "--file-selection --save
// --confirm-overwrite --filename=<default>".
bool ValidZenityDialog(std::span<const std::string> args);

// "mcp get <name>" or "mcp add --scope user <name> -- <command> <arg>...".
bool ValidClaudeCommand(std::span<const std::string> args);

}  // namespace talvor::proc
