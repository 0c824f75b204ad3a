#pragma once

// The health of config.yaml as the configuration manager sees it: loaded from the file itself,
// or running on the last good copy or on the defaults because the file is broken.

#include <string>
#include <string_view>

namespace talvor::config {

inline constexpr std::string_view kStatusPrimary = "primary";
inline constexpr std::string_view kStatusLastGood = "last_good";
inline constexpr std::string_view kStatusDefaults = "defaults";

inline constexpr std::string_view kLastGoodMessage =
    "Your config.yaml is invalid. Talvor is using the last known good configuration. Fix the "
    "file or run `talvor config repair`.";
inline constexpr std::string_view kDefaultsMessage =
    "Your config.yaml is invalid and no last known good configuration was found. Talvor is "
    "using defaults. Fix the file or run `talvor config repair`.";

inline constexpr std::string_view kLastGoodConfigName = "config.last-good.yaml";

struct Status {
  std::string source;          // kStatusPrimary, kStatusLastGood or kStatusDefaults
  std::string message;         // for the user; empty while the source is primary
  std::string primary_path;    // config.yaml
  std::string last_good_path;  // its directory's config.last-good.yaml

  bool operator==(const Status&) const = default;
};

}  // namespace talvor::config
