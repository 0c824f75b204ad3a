#pragma once

// What the application gives the settings service's desktop routes beyond their defaults.

#include "ui/desktop_routes.h"

namespace talvor::app {

// The desktop options with the command-line link installed through clipath at the routes' own
// link path.
ui::DesktopOptions runtimeDesktopOptions();

}  // namespace talvor::app
