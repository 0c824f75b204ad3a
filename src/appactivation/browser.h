#pragma once

// The App of a running application, with the active tab's page when it is a supported browser.

#include <optional>
#include <string>
#include <string_view>

#include "appactivation/workspace.h"
#include "appmode/resolution.h"

namespace talvor::appactivation {

using App = appmode::App;

// The system's refusal to send Apple events without the user's Automation permission.
inline constexpr std::int64_t kErrAutomationNotPermitted = -1743;

// The tab script for a supported browser's bundle id (matched exactly), or none.
std::optional<std::string> BrowserScript(std::string_view bundle_id);

// The App of `running` (empty for none), with the browser part added for a supported browser.
// Runs the tab script, so it belongs on the main thread.
App BuildApp(const std::optional<RunningApp>& running, ScriptRunner& scripts);

// The same application state: bundle id, name, path, URL and title equal byte for byte.
bool AppsEqual(const App& a, const App& b);

}  // namespace talvor::appactivation
