#pragma once

// What the settings service needs of the settings window: open (or bring forward) the window on
// an address with the settings token and a page section, and close it. The desktop layer
// implements it; tests record the calls.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::ui {

class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual base::Error Open(std::string_view url, std::string_view token,
                           std::string_view section) = 0;
  virtual void Close() = 0;
  // Where a window without a web view gets a one-time URL for the page; the service registers
  // one at start and clears it at stop.
  virtual void SetLaunchIssuer(std::function<base::Result<std::string>()> issuer) { (void)issuer; }
};

}  // namespace talvor::ui
