#pragma once

// The settings and onboarding windows: which exists, which is shown, how many are open, and the
// application's activation policy that follows that count (a regular application while a window
// is shown, menu-bar only when none is). The logic runs on the main queue over a WindowBackend,
// the native layer that makes windows and loads pages; the bridge calls may come from any thread
// and return at once.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/main_queue.h"

namespace talvor::windowing {

enum class WindowKind { kSettings, kOnboarding };
enum class ActivationPolicy { kRegular, kAccessory };

inline constexpr std::string_view kSettingsTokenHeader = "X-Talvor-Settings-Token";
inline constexpr std::string_view kOnboardingTokenHeader = "X-Talvor-Onboarding-Token";

struct WindowParams {
  int width = 0;
  int height = 0;
  bool resizable = false;
  bool fixed_size = false;  // minimum and maximum both width x height
  std::string title;
};

// Settings: 1280 x 860, resizable. Onboarding: 1100 x 900, fixed.
WindowParams ParamsFor(WindowKind kind);

struct LoadRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string section;  // the page section asked for; only a browser hand-over uses it
};

// The request for the page: the token header added when the token is not empty.
LoadRequest settingsRequestWithToken(std::string_view url, std::string_view token);
LoadRequest onboardingRequestWithToken(std::string_view url, std::string_view token);

// The native layer. Called on the main queue only.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void SetActivationPolicy(ActivationPolicy policy) = 0;
  virtual void ActivateIgnoringOtherApps() = 0;
  virtual bool AppIsActive() = 0;
  virtual void HideApp() = 0;
  // Makes the window with its delegates and web view (non-persistent data store, no scripts).
  virtual void CreateWindow(WindowKind kind, const WindowParams& params) = 0;
  virtual bool IsVisible(WindowKind kind) = 0;
  virtual std::string CurrentURL(WindowKind kind) = 0;
  virtual void Load(WindowKind kind, const LoadRequest& request) = 0;
  // Makes the window key and orders it to the front, regardless of the active application.
  virtual void Present(WindowKind kind) = 0;
  // Closes the window; a shown window then reports WindowWillClose.
  virtual void Close(WindowKind kind) = 0;
};

class Windows {
 public:
  // `backend` is touched only by work on `queue`; both must outlive this object.
  Windows(WindowBackend& backend, base::MainQueue& queue) : backend_(backend), queue_(queue) {}

  // Open or bring forward; an error is never reported.
  base::Error OpenSettingsWindow(std::string_view url, std::string_view token,
                                 std::string_view section = {});
  base::Error OpenOnboardingWindow(std::string_view url, std::string_view token);
  void CloseSettingsWindow();
  void CloseOnboardingWindow();

  // The backend's close notice, on the main queue. A second notice for one showing is ignored.
  void WindowWillClose(WindowKind kind);

  // Main queue only.
  int open_window_count() const { return open_count_; }

 private:
  struct State {
    bool exists = false;
    bool close_counted = false;
  };
  State& StateOf(WindowKind kind) { return kind == WindowKind::kSettings ? settings_ : onboarding_; }
  void OpenOnMain(WindowKind kind, const LoadRequest& request);
  void CountOpened();

  WindowBackend& backend_;
  base::MainQueue& queue_;
  State settings_;
  State onboarding_;
  int open_count_ = 0;
};

}  // namespace talvor::windowing
