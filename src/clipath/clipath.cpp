/*
 * Builds and runs the privileged osascript command that creates the command-line link, and checks
 * whether that link already resolves. Install hands installArgs to proc::CombinedOutput and turns
 * the completion into an error through installError. IsInstalled and CanInstall only stat the link
 * path, so they never prompt.
 */
#include "clipath/clipath.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/strings.h"
#include "proc/proc.h"

namespace talvor::clipath {

std::string LinkTarget() {
  return base::filepath::Join({"/Applications", "Talvor.app", "Contents", "MacOS", "talvor"});
}

std::vector<std::string> installArgs(std::string_view link_path) {
  // Neither path holds a blank, so the shell command takes them unquoted.
  const std::string command =
      fmt::format("mkdir -p {} && ln -sf {} {}", base::filepath::Dir(link_path), LinkTarget(),
                  link_path);
  return {"-e", fmt::format("do shell script \"{}\" with administrator privileges", command)};
}

base::Error installError(const proc::Completion& done) {
  if (!done.err) return {};
  // The trimmed output is preferred as the reason, and the run error's own text is used only when
  // the output is blank.
  const std::string_view output = base::TrimSpace(done.output);
  return base::Errorf("create cli symlink: {}",
                      output.empty() ? std::string_view(done.err.message()) : output);
}

base::Error Install(std::string_view link_path) {
  return installError(proc::CombinedOutput("osascript", installArgs(link_path)));
}

bool IsInstalled(std::string_view link_path) {
  struct stat st {};
  return ::stat(std::string(link_path).c_str(), &st) == 0;  // follows the link
}

// This is the plain negation of IsInstalled, so a dangling link counts as installable and is then
// overwritten by ln -sf.
bool CanInstall(std::string_view link_path) { return !IsInstalled(link_path); }

}  // namespace talvor::clipath
