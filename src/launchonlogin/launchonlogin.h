#pragma once

// Opening the application at login: the system's login-item service for the main application,
// and the cleanup of the per-user LaunchAgent that older versions installed. Every answer
// carries a complete State with one sentence for the user; failures come with an Error of a kind.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace talvor::launchonlogin {

struct State {
  bool supported = false;
  bool enabled = false;
  bool registered = false;
  bool matches_current_app = false;
  std::string app_path;
  std::string registered_path;
  std::string message;

  bool operator==(const State&) const = default;
};

// {"supported","enabled","registered","matches_current_app","app_path","registered_path","message"}
base::json::Value ToJSON(const State& state);

enum class ErrorKind { kAPI, kUnsupported, kManual, kPermission, kMismatch };

// "api", "unsupported", "manual", "permission", "mismatch".
std::string_view KindName(ErrorKind kind);

// Payload of the errors this package returns (found with base::As<Error>). The error's text is
// the text of the error it wraps, which stays reachable.
struct Error {
  ErrorKind kind;
};

// An error of `kind` whose text is err's text and whose cause is err.
base::Error NewError(ErrorKind kind, base::Error err);

// A state and, when something failed, an error with a kind.
struct Outcome {
  State state;
  base::Error err;
};

Outcome Status();
Outcome SetEnabled(bool enabled);

}  // namespace talvor::launchonlogin
