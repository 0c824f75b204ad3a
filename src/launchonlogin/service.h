#pragma once

// The login-item logic over seven replaceable functions, so that it runs against fakes in tests
// and against the system in the program.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "launchonlogin/launchonlogin.h"

namespace talvor::launchonlogin {

// The legacy LaunchAgent's file name, in ~/Library/LaunchAgents.
inline constexpr std::string_view kLegacyFileName = "com.kelvane.talvor.launch-on-login.plist";

// Login-item status values as the main application service reports them.
inline constexpr int kNotRegistered = 0;
inline constexpr int kEnabled = 1;
inline constexpr int kRequiresApproval = 2;
inline constexpr int kNotFound = 3;

struct Service {
  std::function<base::Result<std::string>()> executable;
  std::function<base::Result<std::string>()> home_dir;
  std::function<base::Error(std::string_view command, const std::vector<std::string>& args)> run;
  std::function<base::Result<int>()> status;
  std::function<base::Error()> register_app;
  std::function<base::Error()> unregister_app;
  std::function<void()> open_login_items;

  Outcome Status() const;
  Outcome SetEnabled(bool enabled) const;

  // Internal steps, public for their tests.
  Outcome Verify(bool want) const;
  Outcome StatusWithMessage(ErrorKind kind, base::Error err, std::string message) const;
  base::Result<std::string> CurrentAppPath() const;
  base::Result<std::string> LegacyLaunchAgentPath() const;
  struct Legacy {
    std::string path;
    bool exists = false;
    base::Error err;
  };
  Legacy LegacyRegisteredAppPath() const;
  base::Error RemoveLegacyLaunchAgent() const;
};

// The record with this platform's functions.
Service SystemService();

// The bundle that holds an executable at <bundle>.app/Contents/MacOS/<name>; the innermost one
// when bundles nest. "Launch on login requires running from a packaged .app" otherwise.
base::Result<std::string> AppBundlePathForExecutable(std::string_view executable);

// The text of the property list's first string element ending in ".app"; empty when none.
base::Result<std::string> ParseRegisteredAppPath(std::string_view plist);

// False when either is empty; else the absolute, cleaned paths are compared.
bool SamePath(std::string_view a, std::string_view b);

// Whether the system refused for lack of permission (by the error's text, in any case).
bool IsOperationNotAllowed(const base::Error& err);

// The text of a failed registration: "<domain> code <code>", then the description and the
// failure reason when not empty, joined with ": ".
std::string ServiceManagementErrorText(std::string_view domain, long code, std::string_view description,
                                       std::string_view failure_reason);

}  // namespace talvor::launchonlogin
