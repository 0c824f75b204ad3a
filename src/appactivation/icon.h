#pragma once

// The icon of an application bundle as PNG bytes, for the settings page's application pickers.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::appactivation {

inline constexpr int kDefaultIconSize = 64;
inline constexpr int kMinIconSize = 16;
inline constexpr int kMaxIconSize = 256;

// The platform layer: renders the bundle's icon at size×size points as PNG bytes; empty bytes
// or an error when there is no icon.
class IconRenderer {
 public:
  virtual ~IconRenderer() = default;
  virtual base::Result<std::string> RenderPNG(const std::string& bundle_path, int size) = 0;
};

// On Linux: the bundle's PNG icon (CFBundleIconFile in Contents/Resources) scaled, or a rounded
// square with the initial of the bundle's name. Thread-safe.
IconRenderer& SystemIconRenderer();

// 64 for 0 or less, then within 16 and 256.
int ClampIconSize(int size);

// Checks the path (absolute, a directory whose name ends in ".app" in any case) and renders.
base::Result<std::string> AppIconPNG(std::string_view path, int size, IconRenderer& renderer = SystemIconRenderer());

}  // namespace talvor::appactivation
