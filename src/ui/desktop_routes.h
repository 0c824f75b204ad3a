#pragma once

// The settings service's routes to the desktop around it: application facts, the command-line
// link, the logs folder and Automation settings, launch at login, installed applications and
// their icons, the folder chooser, the built-in modes and the current mode resolution.

#include <functional>
#include <string>
#include <vector>

#include "appactivation/installed.h"
#include "base/json.h"
#include "launchonlogin/launchonlogin.h"
#include "localapi/router.h"
#include "mode/mode.h"
#include "proc/runner.h"
#include "ui/app_icons.h"
#include "ui/dialogs.h"

namespace talvor::ui {

class SettingsServer;

inline constexpr std::string_view kCLILinkPath = "/usr/local/bin/talvor";

// What the desktop routes use; every empty member stands for the system's own.
struct DesktopOptions {
  proc::Runner* runner = nullptr;
  DialogRunner* dialogs = nullptr;
  appIconCache* icons = nullptr;
  std::function<base::Result<std::vector<appactivation::App>>()> installed_apps;
  std::function<launchonlogin::Outcome()> launch_status;
  std::function<launchonlogin::Outcome(bool)> launch_set;
  std::string cli_link_path = std::string(kCLILinkPath);
  // Installs the command-line link; the administrator-privileged AppleScript by default.
  std::function<base::Error()> install_cli;
};

// {name, version, build_channel, bundle_id, website_url, cli_in_path, can_add_cli_to_path}; the
// link counts as present only when its target exists.
base::json::Value appInfoSnapshot(const std::string& cli_link_path);

// A built-in mode as the page receives it (no private flag; `vocabulary` always a list,
// `replacements` and `apps` null when empty).
base::json::Value wireMode(const mode::Mode& m);

// The icon size of a query value: 64 when missing, unreadable (beyond 64 bits too) or not positive.
int iconSizeParam(std::string_view text);

// Routes 30 to 40 of the table, in their order.
void RegisterDesktopRoutes(localapi::Router& router, SettingsServer& server);

}  // namespace talvor::ui
