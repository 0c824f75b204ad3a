#pragma once

// community-assets.json, beside config.yaml: the installed community packages, and where the
// configuration manager's copy of them came from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace talvor::config {

inline constexpr std::string_view kCommunityAssetsFileName = "community-assets.json";

// The content of a file without packages, as the manager creates it when it is missing.
inline constexpr std::string_view kEmptyCommunityAssetsDocument = "{\n  \"version\": 1\n}\n";

struct CommunityAssets {
  std::int64_t version = 1;
  std::vector<RulePackage> rule_packages;

  bool operator==(const CommunityAssets&) const = default;
};

inline constexpr std::string_view kCommunityAssetsPrimary = "primary";
inline constexpr std::string_view kCommunityAssetsLastGood = "last_good";
inline constexpr std::string_view kCommunityAssetsEmpty = "empty";

struct CommunityAssetsStatus {
  std::string source{kCommunityAssetsPrimary};
  std::string message;  // empty while the source is primary

  bool operator==(const CommunityAssetsStatus&) const = default;
};

}  // namespace talvor::config
