#pragma once

// The settings window of the desktop layer: the windowing bridge, and (where windows are
// browser tabs) the launch link hand-over.

#include "ui/settings_window.h"

namespace talvor::ui {

// The desktop layer's settings window.
class DesktopSettingsWindow final : public windowing::DesktopWindow {
 public:
  // `browser` is the backend behind `windows` when it opens browser tabs, else null.
  DesktopSettingsWindow(windowing::Windows& windows, windowing::BrowserWindowBackend* browser)
      : DesktopWindow(windowing::WindowKind::kSettings, windows, browser) {}
};

}  // namespace talvor::ui
