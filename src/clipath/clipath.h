#pragma once

// Puts the bundled executable on the user's command path as a symbolic link. Creating the link
// needs administrator rights, so the shell command runs through osascript, which shows the
// system's prompt; the call blocks until the user has answered and the command has ended.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "proc/runner.h"

namespace talvor::clipath {

inline constexpr std::string_view kLinkPath = "/usr/local/bin/talvor";

// The executable inside the installed bundle; the same wherever the running copy lives.
std::string LinkTarget();

// osascript's arguments: "-e" and the privileged "do shell script" statement that creates the
// link's directory and the link, replacing whatever has the link's name.
std::vector<std::string> installArgs(std::string_view link_path = kLinkPath);

// The outcome of the osascript run: nil on success, otherwise "create cli symlink: " with the
// trimmed output, or the run error's text when the output is blank.
base::Error installError(const proc::Completion& done);

base::Error Install(std::string_view link_path = kLinkPath);

// Whether the link resolves: a link whose target is missing does not count.
bool IsInstalled(std::string_view link_path = kLinkPath);
bool CanInstall(std::string_view link_path = kLinkPath);

}  // namespace talvor::clipath
