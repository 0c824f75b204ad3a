// community-assets.json as the file holds it, decoded and normalised as a load does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/community_assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto assets = talvor::config::DecodeCommunityAssets(text);
  if (!assets.ok()) return 0;
  if (auto normal = talvor::config::NormalizeCommunityAssets(*assets); normal.ok()) {
    (void)talvor::config::EncodeCommunityAssets(*normal);
  }
  return 0;
}
