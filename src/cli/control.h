#pragma once

// The command line's channel into a running menu-bar application: the control API found
// through runtime-control.json in the data directory. Reads tell whether the answer is live;
// "no application running" (no endpoint file, or nothing answers) is not an error for them.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "runtimecontrol/client.h"
#include "runtimecontrol/records.h"

namespace talvor::cli {

struct LiveMode {
  std::string id;
  std::string name;
  bool live = false;
};

struct LiveCleanup {
  bool enabled = false;
  bool live = false;
};

class RuntimeControl {
 public:
  virtual ~RuntimeControl() = default;
  // GET /runtime/mode.
  virtual base::Result<LiveMode> ModeStatus(std::string_view dir) = 0;
  // POST /runtime/mode; kErrControlUnavailable or a not-exist error when no application runs.
  virtual base::Result<runtimecontrol::ModeStatus> SetMode(std::string_view dir, std::string_view ref) = 0;
  // GET /runtime/cleanup.
  virtual base::Result<LiveCleanup> CleanupStatus(std::string_view dir) = 0;
  // POST /runtime/cleanup; the application's value.
  virtual base::Result<bool> SetCleanup(std::string_view dir, bool enabled) = 0;
};

// The control API over HTTP, 5 seconds per request.
RuntimeControl& HTTPRuntimeControl();

// The control the commands use; tests may install another (nullptr restores HTTP).
RuntimeControl& CurrentRuntimeControl();
void SetRuntimeControl(RuntimeControl* control);

// True when the error means that no application is running.
using runtimecontrol::runtimeControlUnavailable;

}  // namespace talvor::cli
