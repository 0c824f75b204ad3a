/*
 * Gives the package's free functions: a name for each error kind, wrapping an error so it carries
 * a kind payload, the JSON object for a State, and Status and SetEnabled, which delegate to the
 * platform's Service.
 */
#include "launchonlogin/launchonlogin.h"

#include "launchonlogin/service.h"

namespace talvor::launchonlogin {

std::string_view KindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kAPI:
      return "api";
    case ErrorKind::kUnsupported:
      return "unsupported";
    case ErrorKind::kManual:
      return "manual";
    case ErrorKind::kPermission:
      return "permission";
    case ErrorKind::kMismatch:
      return "mismatch";
  }
  // Reached only for a value outside the five enumerators.
  return "";
}

base::Error NewError(ErrorKind kind, base::Error err) {
  std::string text = err ? err.message() : std::string();
  return base::Error::Typed(std::move(text), Error{kind}, std::move(err));
}

base::json::Value ToJSON(const State& s) {
  base::json::Value v = base::json::Value::object();
  v["supported"] = s.supported;
  v["enabled"] = s.enabled;
  v["registered"] = s.registered;
  v["matches_current_app"] = s.matches_current_app;
  v["app_path"] = s.app_path;
  v["registered_path"] = s.registered_path;
  v["message"] = s.message;
  return v;
}

// A new Service is built for every call, so nothing is kept between calls.
Outcome Status() { return SystemService().Status(); }
Outcome SetEnabled(bool enabled) { return SystemService().SetEnabled(enabled); }

}  // namespace talvor::launchonlogin
