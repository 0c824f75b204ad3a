#include <unistd.h>

#include <cerrno>

#include "base/oserror.h"
#include "config/datadir.h"
#include "launchonlogin/service.h"
#include "proc/proc.h"

namespace talvor::launchonlogin {
namespace {

base::Error Unavailable() {
  return base::NewError("launch on login: ServiceManagement is not available on this platform");
}

base::Result<std::string> ExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return base::PathError("readlink", "/proc/self/exe", errno);
  if (static_cast<std::size_t>(n) == buf.size()) return base::PathError("readlink", "/proc/self/exe", ENAMETOOLONG);
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace

Service SystemService() {
  Service s;
  s.executable = ExecutablePath;
  s.home_dir = [] { return config::HomeDir(); };
  s.run = [](std::string_view command, const std::vector<std::string>& args) { return proc::Run(command, args); };
  s.status = []() -> base::Result<int> { return Unavailable(); };
  s.register_app = Unavailable;
  s.unregister_app = Unavailable;
  s.open_login_items = [] {};
  return s;
}

}  // namespace talvor::launchonlogin
