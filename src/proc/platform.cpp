/*
 * Picks the program to start for an already validated command. On non-Apple builds "open" becomes
 * the runner's xdg-open and three mac-only tools are refused; otherwise a bare name passes through
 * unchanged and a path is cleaned.
 */
#include "proc/platform.h"

#include "base/filepath.h"

namespace talvor::proc {
namespace {

base::Error Unsupported(std::string_view name) {
  return base::Errorf("proc: {} is not supported on this platform", name);
}

}  // namespace

base::Result<std::string> PlatformCommand(std::string_view command, const Runner& runner) {
  // Only the base name is matched, so "/bin/launchctl" is refused like "launchctl".
  std::string name = base::filepath::Base(command);
#if defined(__APPLE__)
  (void)runner;
  (void)name;
#else
  if (name == "open") {
    // /usr/bin/open on Linux is openvt, not a file opener.
    auto xdg = runner.LookPath("xdg-open");
    if (!xdg.ok()) return Unsupported(name);
    return *std::move(xdg);
  }
  if (name == "osascript" || name == "launchctl" || name == "afplay") return Unsupported(name);
#endif
  if (command.find('/') == std::string_view::npos) return std::string(command);
  return base::filepath::Clean(command);
}

}  // namespace talvor::proc
