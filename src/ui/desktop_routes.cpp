/*
 * Registers the settings page's desktop routes: app information, installing the command-line link,
 * opening the logs folder and the automation settings pane, launch-at-login, installed apps and
 * their icons, folder picking, built-in modes and mode resolution. DesktopRoutes holds the server
 * and its desktop options. Each dependency accessor uses the injected option when set and the
 * system default otherwise, which lets tests replace processes, dialogs and launch-at-login.
 * RegisterDesktopRoutes binds each method to a "METHOD /path" pattern, with one DesktopRoutes
 * instance shared by all handlers.
 */
#include "ui/desktop_routes.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>

#include "appmode/resolution.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/url.h"
#include "config/manager.h"
#include "localapi/http_types.h"
#include "mode/json.h"
#include "proc/proc.h"
#include "store/private_files.h"
#include "ui/settings_server.h"

#ifndef TALVOR_VERSION
#define TALVOR_VERSION "dev"
#endif
#ifndef TALVOR_WEBSITE_URL
#define TALVOR_WEBSITE_URL ""
#endif

namespace talvor::ui {
namespace {

using localapi::Request;
using localapi::Response;

constexpr std::string_view kAutomationSettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// Because stat resolves the link, a link whose target is missing counts as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;  // follows the link
}

// Runs osascript to create the link's directory and a symbolic link to the application binary
// behind an administrator prompt. On failure it reports the trimmed combined output when there is
// any, else the process error's message.
base::Error DefaultInstallCLI(proc::Runner& runner, const std::string& link) {
  const std::string target = "/Applications/Talvor.app/Contents/MacOS/talvor";
  const std::string script = "do shell script \"mkdir -p /usr/local/bin && ln -sf '" + target +
                             "' '" + link + "'\" with administrator privileges";
  const proc::Completion done = proc::CombinedOutput("osascript", {"-e", script}, runner);
  if (!done.err) return {};
  std::string text(base::TrimSpace(done.output));
  return base::Errorf("create cli symlink: {}", text.empty() ? done.err.message() : text);
}

class DesktopRoutes {
 public:
  // o_ refers into the server's options, so the server must outlive this object.
  explicit DesktopRoutes(SettingsServer& s) : s_(s), o_(s.options().desktop) {}

  // Each accessor falls back to the shared default when its option is unset.
  proc::Runner& runner() const { return o_.runner ? *o_.runner : proc::SystemRunner(); }
  DialogRunner& dialogs() const { return o_.dialogs ? *o_.dialogs : DefaultDialogs(); }
  appIconCache& icons() const { return o_.icons ? *o_.icons : appIconCache::Shared(); }

  launchonlogin::Outcome launchStatus() const {
    return o_.launch_status ? o_.launch_status() : launchonlogin::Status();
  }
  launchonlogin::Outcome setLaunchEnabled(bool enabled) const {
    return o_.launch_set ? o_.launch_set(enabled) : launchonlogin::SetEnabled(enabled);
  }

  void AppInfo(Request&, Response& w) {
    localapi::WriteJSON(w, appInfoSnapshot(o_.cli_link_path), "ui: GET /app-info ");
  }

  void InstallCLIPath(Request&, Response& w) {
    // Checked first, so an existing link answers 409 without prompting. After installing, a fresh
    // snapshot reports the new link in cli_in_path.
    if (Exists(o_.cli_link_path)) {
      return localapi::WriteError(w, 409, "CLI is already available in PATH");
    }
    base::Error err =
        o_.install_cli ? o_.install_cli() : DefaultInstallCLI(runner(), o_.cli_link_path);
    if (err) return localapi::WriteError(w, 500, err.message());
    localapi::WriteJSON(w, appInfoSnapshot(o_.cli_link_path), "ui: POST /cli/install-path ");
  }

  void OpenLogsFolder(Request&, Response& w) {
    const std::string dir = s_.cfg().LogsDir();
    // The folder is created first, so open has a directory to show even before any log was
    // written.
    if (base::Error err = store::MkdirAll(dir, 0755)) return localapi::WriteError(w, 500, err.message());
    if (base::Error err = proc::Start("open", {dir}, runner())) {
      return localapi::WriteError(w, 500, err.message());
    }
    localapi::WriteEmpty(w);
  }

  void GetLaunchOnLogin(Request&, Response& w) {
    const launchonlogin::Outcome out = launchStatus();
    // A status error is only logged; the page still receives the reported state.
    if (out.err) base::Logf("ui: GET /launch-on-login: {}", out.err);
    localapi::WriteJSON(w, launchonlogin::ToJSON(out.state), "ui: GET /launch-on-login ");
  }

  void SetLaunchOnLogin(Request& r, Response& w) {
    bool enabled = false;
    if (!s_.decodeJSON(w, r, {"ui.launchOnLoginRequest", [&](base::json::ObjectReader& rd) {
                                rd.Field("enabled", enabled);
                              }})) {
      return;
    }
    const launchonlogin::Outcome out = setLaunchEnabled(enabled);
    if (out.err) {
      base::Logf("ui: POST /launch-on-login: {}", out.err);
      localapi::WriteJSON(w, launchonlogin::ToJSON(out.state),
                          "ui: POST /launch-on-login encode error status: ");
      // Assigned after the JSON is written, so the failure reply carries the reported state with
      // 409 rather than a plain error text.
      w.status = 409;
      return;
    }
    localapi::WriteJSON(w, launchonlogin::ToJSON(out.state), "ui: POST /launch-on-login ");
  }

  void InstalledApps(Request&, Response& w) {
    auto apps = o_.installed_apps ? o_.installed_apps() : appactivation::InstalledApps();
    if (!apps.ok()) return localapi::WriteError(w, 500, apps.error().message());
    base::json::Value list = base::json::Value::array();
    for (const appactivation::App& app : apps.value()) list.push_back(appmode::ToJSON(app));
    localapi::WriteJSON(w, list, "ui: GET /installed-apps ");
  }

  void InstalledAppIcon(Request& r, Response& w) {
    base::URL u;
    u.raw_query = r.query;
    const base::Values q = u.Query();  // malformed pairs dropped
    const std::string path = q.Get("path");
    if (path.empty()) return localapi::WriteError(w, 400, "missing path");
    // A missing or malformed size falls back through iconSizeParam; a failed lookup answers 404.
    auto png = icons().PNG(path, iconSizeParam(q.Get("size")));
    if (!png.ok()) return localapi::WriteError(w, 404, png.error().message());
    w.status = 200;
    w.SetHeader("Content-Type", "image/png");
    // Icons hold nothing private; the page may keep them.
    w.SetHeader("Cache-Control", "private, max-age=3600");
    w.body = std::move(png).value();
  }

  void OpenAutomationSettings(Request&, Response& w) {
    if (base::Error err = proc::Start("open", {std::string(kAutomationSettings)}, runner())) {
      return localapi::WriteError(w, 500, err.message());
    }
    localapi::WriteEmpty(w);
  }

  void PickFolder(Request&, Response& w) {
    auto path = pickFolder(dialogs());
    if (!path.ok()) return localapi::WriteError(w, 500, path.error().message());
    base::json::Value v = base::json::Value::object();
    v["path"] = path.value();
    localapi::WriteJSON(w, v, "ui: POST /pick-folder ");
  }

  void BuiltinModes(Request&, Response& w) {
    base::json::Value list = base::json::Value::array();
    for (const mode::Mode& m : mode::BuiltinModes()) list.push_back(wireMode(m));
    localapi::WriteJSON(w, list, "ui: GET /builtin-modes ");
  }

  void ModeResolution(Request&, Response& w) {
    auto c = s_.callbacks();
    // Without a resolution callback the reply is a default-constructed Resolution.
    const appmode::Resolution res = c->resolution ? c->resolution() : appmode::Resolution{};
    localapi::WriteJSON(w, res.ToJSON(), "ui: GET /mode-resolution ");
  }

 private:
  SettingsServer& s_;
  const DesktopOptions& o_;
};

}  // namespace

// can_add_cli_to_path is the negation of cli_in_path; both come from one stat of the link path.
base::json::Value appInfoSnapshot(const std::string& cli_link_path) {
  const bool in_path = Exists(cli_link_path);
  base::json::Value v = base::json::Value::object();
  v["name"] = "Talvor";
  v["version"] = TALVOR_VERSION;
  v["build_channel"] = "release";
  v["bundle_id"] = "com.kelvane.talvor";
  v["website_url"] = TALVOR_WEBSITE_URL;
  v["cli_in_path"] = in_path;
  v["can_add_cli_to_path"] = !in_path;
  return v;
}

base::json::Value wireMode(const mode::Mode& m) {
  base::json::Value v = base::json::Value::object();
  v["id"] = m.id;
  v["name"] = m.name;
  v["language"] = m.language;
  v["translate"] = m.translate;
  v["prompt"] = m.prompt;
  v["vocabulary"] = base::json::Value::array();
  for (const std::string& word : m.vocabulary) v["vocabulary"].push_back(word);
  // replacements and apps stay null when the mode has none, unlike vocabulary, which is an empty
  // array.
  v["replacements"] = nullptr;
  for (const mode::Replacement& r : m.replacements) v["replacements"].push_back(mode::ToJSON(r));
  v["apps"] = nullptr;
  for (const mode::AppBinding& b : m.apps) v["apps"].push_back(mode::ToJSON(b));
  return v;
}

// Accepts one optional leading plus, then digits only. "+64" gives 64, while "", "64px", "++5",
// "0" and "-5" give the default size. A value above INT_MAX is clamped, but one too large for long
// long fails parsing and gives the default.
int iconSizeParam(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n <= 0) {
    return appactivation::kDefaultIconSize;
  }
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

void RegisterDesktopRoutes(localapi::Router& router, SettingsServer& server) {
  // The shared pointer is copied into every handler, keeping the one DesktopRoutes alive while the
  // router holds any of them. bind's reference to router is used only during registration.
  auto routes = std::make_shared<DesktopRoutes>(server);
  auto bind = [&](std::string_view pattern, void (DesktopRoutes::*fn)(Request&, Response&)) {
    router.Handle(pattern, [routes, fn](Request& r, Response& w) { ((*routes).*fn)(r, w); });
  };
  bind("GET /app-info", &DesktopRoutes::AppInfo);
  bind("POST /cli/install-path", &DesktopRoutes::InstallCLIPath);
  bind("POST /logs/open", &DesktopRoutes::OpenLogsFolder);
  bind("GET /launch-on-login", &DesktopRoutes::GetLaunchOnLogin);
  bind("POST /launch-on-login", &DesktopRoutes::SetLaunchOnLogin);
  bind("GET /installed-apps", &DesktopRoutes::InstalledApps);
  bind("GET /installed-app-icon", &DesktopRoutes::InstalledAppIcon);
  bind("POST /automation/open", &DesktopRoutes::OpenAutomationSettings);
  bind("POST /pick-folder", &DesktopRoutes::PickFolder);
  bind("GET /builtin-modes", &DesktopRoutes::BuiltinModes);
  bind("GET /mode-resolution", &DesktopRoutes::ModeResolution);
}

}  // namespace talvor::ui
