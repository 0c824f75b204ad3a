#pragma once

// The platform layer under frontmost-application tracking: the workspace (which application is
// in front, and a callback on each activation) and an in-process script runner for the browsers'
// tab queries. Both are used on the main thread. The App records and the browser logic above
// them are this package's own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvor::appactivation {

// An application as the workspace reports it; missing values are empty.
struct RunningApp {
  std::string bundle_id;
  std::string name;
  std::string path;
};

class Workspace {
 public:
  virtual ~Workspace() = default;
  // The frontmost application, or none.
  virtual std::optional<RunningApp> Frontmost() = 0;
  // Registers `on_activate`, called on the main thread with each application that becomes
  // active. Registered once for the life of the process.
  virtual base::Error ObserveActivations(std::function<void(const RunningApp&)> on_activate) = 0;
};

// The outcome of one script run.
struct ScriptReply {
  bool failed = false;       // error information came back
  bool has_result = false;   // a result came back
  // The result's list items; a missing text value is none.
  std::vector<std::optional<std::string>> items;
  std::string brief_message;
  std::string full_message;
  std::int64_t error_number = 0;
};

class ScriptRunner {
 public:
  virtual ~ScriptRunner() = default;
  virtual ScriptReply Run(std::string_view script) = 0;
};

// This platform's layers. Without a display (here, always) the workspace reports no
// application and never calls back, and every script fails with
// "AppleScript is not available on this platform".
Workspace& SystemWorkspace();
ScriptRunner& SystemScriptRunner();

}  // namespace talvor::appactivation
