/*
 * Builds the App record for a running application: its bundle id, name and path. For bundle ids in
 * a fixed table, it also runs a generated AppleScript through the given ScriptRunner to read the
 * URL and title of the front window's active tab. A usable reply fills those two fields. A failed
 * or short reply fills browser_error instead, and the Automation refusal code also sets
 * browser_permission_required. AppsEqual compares only the identity and page fields.
 */
#include "appactivation/browser.h"

#include <array>
#include <utility>

namespace talvor::appactivation {
namespace {

enum class Family { kSafari, kChromium };

// Ids are matched exactly, case included, and the family decides the script wording.
constexpr std::array<std::pair<std::string_view, Family>, 8> kBrowsers = {{
    {"com.apple.Safari", Family::kSafari},
    {"com.google.Chrome", Family::kChromium},
    {"com.brave.Browser", Family::kChromium},
    {"com.microsoft.edgemac", Family::kChromium},
    {"company.thebrowser.Browser", Family::kChromium},
    {"com.vivaldi.Vivaldi", Family::kChromium},
    {"com.operasoftware.Opera", Family::kChromium},
    {"com.operasoftware.OperaGX", Family::kChromium},
}};

// The two families differ only in "current tab"/"name" versus "active tab"/"title". The bundle id
// is inserted verbatim between quotes, and only ids from the table reach it.
std::string Script(std::string_view bundle_id, Family family) {
  const bool safari = family == Family::kSafari;
  std::string s = "tell application id \"";
  s += bundle_id;
  s += "\"\n";
  s += "if (count of windows) is 0 then return {\"\", \"\"}\n";
  s += safari ? "set activeTab to current tab of front window\n" : "set activeTab to active tab of front window\n";
  s += "set pageURL to URL of activeTab\n";
  s += safari ? "set pageTitle to name of activeTab\n" : "set pageTitle to title of activeTab\n";
  s += "return {pageURL, pageTitle}\n";
  s += "end tell";
  return s;
}

}  // namespace

std::optional<std::string> BrowserScript(std::string_view bundle_id) {
  for (const auto& [id, family] : kBrowsers) {
    if (id == bundle_id) return Script(bundle_id, family);
  }
  return std::nullopt;
}

App BuildApp(const std::optional<RunningApp>& running, ScriptRunner& scripts) {
  App app;
  // No running application gives a default App and runs no script.
  if (!running) return app;
  app.bundle_id = running->bundle_id;
  app.name = running->name;
  app.path = running->path;
  auto script = BrowserScript(app.bundle_id);
  if (!script) return app;

  app.browser_supported = true;
  const ScriptReply reply = scripts.Run(*script);
  // Success needs no failure, a result, and at least two items. A missing item value becomes an
  // empty string.
  if (!reply.failed && reply.has_result && reply.items.size() >= 2) {
    std::string url = reply.items[0].value_or("");
    std::string title = reply.items[1].value_or("");
    // Two empty values, which the script returns when there is no window, leave the fields unset.
    if (!url.empty() || !title.empty()) {
      app.browser_url = std::move(url);
      app.page_title = std::move(title);
    }
    return app;
  }
  // This path also covers replies that have no result or fewer than two items. The message order
  // is the brief message, then the full one, then the fixed text.
  app.browser_error = !reply.brief_message.empty()  ? reply.brief_message
                      : !reply.full_message.empty() ? reply.full_message
                                                    : "Unable to read active tab information.";
  // Only this one error number sets the permission flag; any other failure just records the
  // message.
  if (reply.error_number == kErrAutomationNotPermitted) app.browser_permission_required = true;
  return app;
}

// browser_supported, browser_error and browser_permission_required are not compared.
bool AppsEqual(const App& a, const App& b) {
  return a.bundle_id == b.bundle_id && a.name == b.name && a.path == b.path && a.browser_url == b.browser_url &&
         a.page_title == b.page_title;
}

}  // namespace talvor::appactivation
