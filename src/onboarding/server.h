#pragma once

// The onboarding service: the loopback back end of the first-run guide. It reads the
// permissions, lets the user choose a starting path and downloads its model, writes the path's
// settings, picks the input device, edits four hotkeys, runs a test dictation through the
// running application and completes onboarding, after which it stops itself. Like the settings
// service it checks the Host header, the exact path and a per-run token: without one any web
// page could start a recording, rebind hotkeys, start large downloads or complete onboarding.
//
// Threads: every connection runs on a thread of its own; each download on a worker of its own,
// joined when the service is destroyed. The later callbacks are published whole.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/permission.h"
#include "base/result.h"
#include "base/timer.h"
#include "localapi/capture_flag.h"
#include "localapi/launch_codes.h"
#include "localapi/router.h"
#include "localapi/server.h"
#include "models/inflight.h"
#include "proc/runner.h"
#include "windowing/service_window.h"

namespace talvor::config {
class Manager;
}

namespace talvor::onboarding {

inline constexpr std::string_view kTokenHeader = "X-Talvor-Onboarding-Token";

using ListDevicesFunc = std::function<std::vector<std::string>()>;
using ApplyDeviceFunc = std::function<base::Error(std::string_view name)>;
using CapturerStateFunc = std::function<std::string()>;
using DownloadFunc = std::function<base::Error(std::string_view id, std::string_view models_dir,
                                               models::ProgressFunc progress)>;

// Empty members stand for the system's own.
struct Permissions {
  std::function<bool()> accessibility;
  std::function<base::Error()> open_accessibility;
  std::function<std::string()> microphone_status;
  std::function<audio::PermissionAnswer()> request_microphone;
  std::function<base::Error()> open_microphone;
};

// The onboarding page compiled into the program (built from web/).
std::string_view EmbeddedOnboardingPage();

struct RunOptions {
  Permissions permissions;
  proc::Runner* runner = nullptr;        // starts "open"; the system runner
  DownloadFunc download;                 // models::DownloadWithProgress
  windowing::ServiceWindow* window = nullptr;  // none: opening does nothing
  base::TimerFactory* timers = nullptr;  // the capture release; the system timers
  const base::Clock* clock = nullptr;    // launch codes; the system clock
  std::optional<std::string_view> page;  // none: the embedded page
};

struct DownloadState {
  bool downloading = false;
  double progress = 0;
  std::string err;
};

class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& URL() const { return url_; }
  int port() const;

  void SetCapturerToggleFunc(std::function<base::Error()> fn);
  void SetHotkeyCaptureFunc(std::function<void(bool)> fn);

  base::Error OpenWindow();
  void CloseWindow();

  // A one-time code for "GET /?launch=<code>", valid 120 s.
  base::Result<std::string> IssueLaunchCode();

  // Shuts the service down (waiting for requests in progress), ends a hotkey capture and closes
  // the window. Harmless twice, and from any thread.
  void Stop();

  DownloadState downloadStateOf(std::string_view model_id) const;

 private:
  friend base::Result<std::unique_ptr<Server>> Run(config::Manager&, ListDevicesFunc,
                                                   ApplyDeviceFunc, CapturerStateFunc, RunOptions);
  Server(config::Manager& cfg, ListDevicesFunc list, ApplyDeviceFunc apply,
         CapturerStateFunc state, RunOptions options);

  struct Callbacks {
    std::function<base::Error()> toggle;
    std::function<void(bool)> capture;
  };
  std::shared_ptr<const Callbacks> callbacks() const;

  void RegisterRoutes();
  void Handle(localapi::Request& r, localapi::Response& w);
  bool Authorized(const localapi::Request& r);
  bool DecodeJSON(localapi::Response& w, const localapi::Request& r,
                  const localapi::JSONTarget& target) const;

  bool beginDownload(const std::string& model_id);
  void downloadModel(const std::string& model_id);
  base::json::Value modelChoices() const;

  bool AccessibilityGranted() const;
  std::string MicrophoneStatus() const;
  proc::Runner& runner() const;

  // Routes.
  void HandleRoot(localapi::Request&, localapi::Response&);
  void HandleModels(localapi::Request&, localapi::Response&);
  void HandleStatus(localapi::Request&, localapi::Response&);
  void HandleDevices(localapi::Request&, localapi::Response&);
  void HandleHotkeys(localapi::Request&, localapi::Response&);
  void HandleCapturerState(localapi::Request&, localapi::Response&);
  void HandleAccessibilityOpen(localapi::Request&, localapi::Response&);
  void HandleMicrophoneRequest(localapi::Request&, localapi::Response&);
  void HandleCapturerToggle(localapi::Request&, localapi::Response&);
  void HandleChoose(localapi::Request&, localapi::Response&);
  void HandleChooseClear(localapi::Request&, localapi::Response&);
  void HandleActivatePath(localapi::Request&, localapi::Response&);
  void HandleInstall(localapi::Request&, localapi::Response&);
  void HandleDevice(localapi::Request&, localapi::Response&);
  void HandleSetHotkeys(localapi::Request&, localapi::Response&);
  void HandleHotkeyCapture(localapi::Request&, localapi::Response&);
  void HandleComplete(localapi::Request&, localapi::Response&);

  // The checks shared by activate-path and complete; "" when the stored path may be applied.
  struct PathCheck {
    int status = 0;
    std::string message;
    std::string path;
  };
  PathCheck CheckStoredPath() const;

  config::Manager& cfg_;
  ListDevicesFunc list_devices_;
  ApplyDeviceFunc apply_device_;
  CapturerStateFunc capturer_state_;
  RunOptions options_;
  std::string token_;
  std::string url_;
  std::int64_t json_body_limit_ = 0;
  localapi::LaunchCodes launch_codes_;
  localapi::CaptureFlag capture_flag_;

  mutable std::mutex callbacks_mu_;
  std::shared_ptr<const Callbacks> callbacks_;

  mutable std::mutex download_mu_;
  std::map<std::string, DownloadState, std::less<>> downloads_;
  std::vector<std::thread> download_workers_;

  localapi::Router router_;
  std::unique_ptr<localapi::Server> server_;

  std::mutex stop_mu_;
  bool stopped_ = false;
  std::mutex stop_worker_mu_;
  std::thread stop_worker_;
};

// Listens on 127.0.0.1:0 and serves. The three callbacks may be absent.
base::Result<std::unique_ptr<Server>> Run(config::Manager& cfg, ListDevicesFunc list_devices,
                                          ApplyDeviceFunc apply_device,
                                          CapturerStateFunc capturer_state,
                                          RunOptions options = {});

}  // namespace talvor::onboarding
