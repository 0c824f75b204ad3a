#pragma once

// What a loopback service needs of its window: open (or bring forward) the window on an address
// with the service's token and a page section, close it, and, where windows are browser tabs,
// a way to get one-time launch URLs from the service. DesktopWindow is the desktop layer's.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "windowing/browser_windows.h"
#include "windowing/windows.h"

namespace talvor::windowing {

class ServiceWindow {
 public:
  virtual ~ServiceWindow() = default;
  virtual base::Error Open(std::string_view url, std::string_view token,
                           std::string_view section) = 0;
  virtual void Close() = 0;
  // The service registers an issuer at start and clears it (nullptr) at stop.
  virtual void SetLaunchIssuer(LaunchIssuer issuer) { (void)issuer; }
};

class DesktopWindow : public ServiceWindow {
 public:
  // `browser` is the backend behind `windows` when it opens browser tabs, else null.
  DesktopWindow(WindowKind kind, Windows& windows, BrowserWindowBackend* browser)
      : kind_(kind), windows_(windows), browser_(browser) {}

  base::Error Open(std::string_view url, std::string_view token, std::string_view section) override {
    if (kind_ == WindowKind::kSettings) return windows_.OpenSettingsWindow(url, token, section);
    return windows_.OpenOnboardingWindow(url, token);
  }
  void Close() override {
    if (kind_ == WindowKind::kSettings) {
      windows_.CloseSettingsWindow();
    } else {
      windows_.CloseOnboardingWindow();
    }
  }
  void SetLaunchIssuer(LaunchIssuer issuer) override {
    if (browser_) browser_->SetLaunchIssuer(kind_, std::move(issuer));
  }

 private:
  WindowKind kind_;
  Windows& windows_;
  BrowserWindowBackend* browser_;
};

}  // namespace talvor::windowing
