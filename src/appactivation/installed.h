#pragma once

// The installed applications, for the settings page's application pickers: one App (bundle id,
// name, path) per bundle identifier, sorted by name without regard to letter case.

#include <string>
#include <vector>

#include "appactivation/browser.h"
#include "base/result.h"

namespace talvor::appactivation {

// "/Applications", "/System/Applications", and ~/Applications when the home directory is known.
std::vector<std::string> ApplicationRoots();

// Scans the roots in order (a later root wins for one bundle id). Missing roots, unreadable
// entries, hidden files and bundles without an identifier are skipped; bundles are not
// descended into, nor are directory symlinks (an entry named *.app that is a symlink is read
// as a bundle). Never fails.
std::vector<App> ScanInstalledApps(const std::vector<std::string>& roots);

base::Result<std::vector<App>> InstalledApps();

}  // namespace talvor::appactivation
