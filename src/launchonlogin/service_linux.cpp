/*
 * Supplies the Service for a platform without login items: the executable, home directory and
 * command runner are real, while status, registration and unregistration all fail with one fixed
 * error and opening the settings does nothing.
 */
#include "base/error.h"
#include "base/executable.h"
#include "config/datadir.h"
#include "launchonlogin/service.h"
#include "proc/proc.h"

namespace talvor::launchonlogin {
namespace {

base::Error Unavailable() {
  return base::NewError("launch on login: ServiceManagement is not available on this platform");
}

}  // namespace

Service SystemService() {
  Service s;
  s.executable = base::Executable;
  s.home_dir = [] { return config::HomeDir(); };
  s.run = [](std::string_view command, const std::vector<std::string>& args) { return proc::Run(command, args); };
  s.status = []() -> base::Result<int> { return Unavailable(); };
  s.register_app = Unavailable;
  s.unregister_app = Unavailable;
  s.open_login_items = [] {};
  return s;
}

}  // namespace talvor::launchonlogin
