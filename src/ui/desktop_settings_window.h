#pragma once

// The settings window of the desktop layer: the windowing bridge, and (where windows are
// browser tabs) the launch link hand-over.

#include "ui/settings_window.h"
#include "windowing/browser_windows.h"
#include "windowing/windows.h"

namespace talvor::ui {

class DesktopSettingsWindow final : public SettingsWindow {
 public:
  // `browser` is the backend behind `windows` when it opens browser tabs, else null.
  DesktopSettingsWindow(windowing::Windows& windows, windowing::BrowserWindowBackend* browser)
      : windows_(windows), browser_(browser) {}

  base::Error Open(std::string_view url, std::string_view token, std::string_view section) override {
    return windows_.OpenSettingsWindow(url, token, section);
  }
  void Close() override { windows_.CloseSettingsWindow(); }
  void SetLaunchIssuer(std::function<base::Result<std::string>()> issuer) override {
    if (browser_) browser_->SetLaunchIssuer(windowing::WindowKind::kSettings, std::move(issuer));
  }

 private:
  windowing::Windows& windows_;
  windowing::BrowserWindowBackend* browser_;
};

}  // namespace talvor::ui
