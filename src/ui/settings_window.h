#pragma once

// What the settings service needs of the settings window (see windowing/service_window.h); the
// desktop layer's is DesktopSettingsWindow (ui/desktop_settings_window.h), tests record the calls.

#include "windowing/service_window.h"

namespace talvor::ui {

using SettingsWindow = windowing::ServiceWindow;

}  // namespace talvor::ui
