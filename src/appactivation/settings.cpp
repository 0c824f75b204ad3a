/*
 * Starts the system "open" command on the privacy settings' Automation URL through the given
 * runner, without waiting.
 */
#include "appactivation/settings.h"

#include "proc/proc.h"

namespace talvor::appactivation {

base::Error OpenAutomationSettings(proc::Runner& runner) {
  return proc::Start("open", {"x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"}, runner);
}

}  // namespace talvor::appactivation
