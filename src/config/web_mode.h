#pragma once

// The mode record of the settings page, also carried by community mode packages.

#include <string>
#include <vector>

#include "mode/mode.h"

namespace talvor::config {

// JSON keys "id", "name", "language", "translate", "private", "prompt", "vocabulary",
// "replacements", "apps".
struct WebMode {
  std::string id{};
  std::string name{};
  // "global" to follow the global language, "detect", or a lower-case language code.
  std::string language{};
  bool translate = false;
  bool is_private = false;
  std::string prompt{};
  std::vector<std::string> vocabulary{};
  std::vector<mode::Replacement> replacements{};
  std::vector<mode::AppBinding> apps{};

  bool operator==(const WebMode&) const = default;
};

}  // namespace talvor::config
