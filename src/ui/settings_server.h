#pragma once

// The settings service: a loopback HTTP service inside the menu-bar process serving the
// settings page and its JSON routes, and the command line's control routes under /runtime/.
// Two tokens made at every start guard it: the settings token for the page and everything it
// calls, the control token (published in runtime-control.json) for the control routes.
//
// Threads: every connection runs on a thread of its own. Tokens, address and cap are fixed
// before serving; the callbacks and the LLM values are published as whole records, so a
// request sees the old or the new set, never a mix.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "appmode/resolution.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "llm/processor.h"
#include "localapi/launch_codes.h"
#include "localapi/router.h"
#include "localapi/server.h"
#include "runtimecontrol/records.h"
#include "store/issue.h"
#include "ui/desktop_routes.h"
#include "ui/job_funcs.h"
#include "ui/settings_window.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::ui {

using DictationControlFunc = std::function<base::Result<runtimecontrol::DictationStatus>(
    const runtimecontrol::DictationRequest&)>;
// An empty reference asks for the current mode only.
using ModeControlFunc =
    std::function<base::Result<runtimecontrol::ModeStatus>(std::string_view mode_ref)>;

inline constexpr std::string_view kSettingsTokenHeader = "X-Talvor-Settings-Token";
inline constexpr std::string_view kControlTokenHeader = "X-Talvor-Control-Token";

// The settings page compiled into the program (a placeholder until the web build provides it).
std::string_view EmbeddedSettingsPage();

struct SettingsServerOptions {
  SettingsWindow* window = nullptr;     // none: opening the window does nothing
  const base::Clock* clock = nullptr;   // launch codes and currentTime; the system clock
  std::optional<std::string_view> page;  // none: the embedded page
  DesktopOptions desktop;
};

class SettingsServer {
 public:
  ~SettingsServer();
  SettingsServer(const SettingsServer&) = delete;
  SettingsServer& operator=(const SettingsServer&) = delete;

  void SetDictationControlFunc(DictationControlFunc fn);
  void SetModeControlFunc(ModeControlFunc fn);
  void SetHotkeyCaptureFunc(std::function<void(bool capturing)> fn);
  void SetHistoryChangedFunc(std::function<void()> fn);
  void SetModeResolutionFunc(std::function<appmode::Resolution()> fn);
  void SetTranscribeFunc(TranscribeFunc fn);
  void SetWatchFolderReplayFunc(WatchFolderReplayFunc fn);
  void SetCleanupStateFuncs(std::function<bool()> get, std::function<base::Error(bool)> set);
  void SetReprocessConfig(std::shared_ptr<const llm::Processor> client, std::string default_prompt,
                          std::string provider, std::string model);

  const std::string& URL() const { return url_; }
  config::Manager& cfg() const { return cfg_; }
  const SettingsServerOptions& options() const { return options_; }
  int port() const;

  base::Error OpenWindow();
  base::Error OpenWindowSection(std::string_view section);

  // A one-time code for "GET /?launch=<code>", valid 120 s.
  base::Result<std::string> IssueLaunchCode();

  // Shuts the service down (waiting for requests in progress), removes the endpoint file and
  // closes the window. Idempotent.
  void Stop();

  // For the routes.
  std::string historyUnavailableMessage() const;
  base::Time currentTime() const;
  std::string consumePendingSection();
  bool decodeJSON(localapi::Response& w, const localapi::Request& r,
                  const localapi::JSONTarget& target) const;

  // The route patterns in registration order.
  std::vector<std::string> Routes() const { return router_.Patterns(); }

  // The values the routes read, published whole.
  struct Callbacks {
    DictationControlFunc dictation;
    ModeControlFunc mode;
    std::function<void(bool)> capture;
    std::function<void()> history_changed;
    std::function<appmode::Resolution()> resolution;
    TranscribeFunc transcribe;
    WatchFolderReplayFunc watch_replay;
    std::function<bool()> cleanup_get;
    std::function<base::Error(bool)> cleanup_set;
    std::shared_ptr<const llm::Processor> llm_client;
    std::string default_prompt;
    std::string llm_provider;
    std::string llm_model;
  };
  std::shared_ptr<const Callbacks> callbacks() const;

 private:
  friend base::Result<std::unique_ptr<SettingsServer>> StartSettingsServer(
      config::Manager&, history::Log*, std::optional<store::Issue>, SettingsServerOptions);
  SettingsServer(config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue,
                 SettingsServerOptions options);

  void Publish(const std::function<void(Callbacks&)>& change);
  void Handle(localapi::Request& r, localapi::Response& w);
  bool Authorized(const localapi::Request& r);
  void RegisterRoutes();
  void HandleRoot(localapi::Request& r, localapi::Response& w);
  void HandleConsumePendingNavigation(localapi::Request& r, localapi::Response& w);

  config::Manager& cfg_;
  history::Log* hist_;
  std::optional<store::Issue> history_issue_;
  std::string auth_token_;
  std::string control_token_;
  std::string url_;
  std::int64_t json_body_limit_ = 0;
  SettingsServerOptions options_;
  const base::Clock& clock_;
  localapi::LaunchCodes launch_codes_;

  std::mutex navigation_mu_;
  std::string pending_section_;

  mutable std::mutex callbacks_mu_;
  std::shared_ptr<const Callbacks> callbacks_;

  localapi::Router router_;
  std::unique_ptr<localapi::Server> server_;
  std::mutex stop_mu_;
  bool stopped_ = false;
};

// Listens on 127.0.0.1:0, makes the tokens, serves, publishes the control endpoint in the data
// directory and logs the address. `hist` and `issue` may be absent.
base::Result<std::unique_ptr<SettingsServer>> StartSettingsServer(
    config::Manager& cfg, history::Log* hist, std::optional<store::Issue> issue,
    SettingsServerOptions options = {});

// The page with "<script>window.__TALVOR_SETTINGS_TOKEN__=<token as JSON>;</script>" right
// after the first "<head>", or in front of a page without one.
std::string settingsHTMLWithToken(std::string_view page, std::string_view token);

// The settings and control tokens: 24 secure random bytes in unpadded base64url.
inline base::Result<std::string> newSettingsAuthToken() { return localapi::NewToken(); }

// Whether the control guard applies: longer than 8 bytes and beginning "/runtime/".
bool IsControlPath(std::string_view path);

}  // namespace talvor::ui
