#pragma once

// What the settings service needs of the settings window: open (or bring forward) the window on
// an address with the settings token and a page section, and close it. The desktop layer
// implements it; tests record the calls.

#include <string_view>

#include "base/error.h"

namespace talvor::ui {

class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual base::Error Open(std::string_view url, std::string_view token,
                           std::string_view section) = 0;
  virtual void Close() = 0;
};

}  // namespace talvor::ui
