/*
 * Serves application icons as PNG bytes from a map guarded by a shared mutex, rendering and
 * storing them on a miss.
 */
#include "ui/app_icons.h"

#include <mutex>

#include "base/filepath.h"
#include "base/strings.h"

namespace talvor::ui {

appIconCache& appIconCache::Shared() {
  static appIconCache cache;
  return cache;
}

base::Result<std::string> appIconCache::PNG(std::string_view path, int size) {
  const std::string_view trimmed = base::TrimSpace(path);
  if (trimmed.empty()) return base::NewError("app icon path is required");
  const std::string cleaned = base::filepath::Clean(trimmed);
  if (size <= 0) size = appactivation::kDefaultIconSize;
  // Example: size 0 with a path padded by spaces gives the key "64:" followed by the cleaned path.
  const std::string key = std::to_string(size) + ":" + cleaned;
  {
    std::shared_lock lock(mu_);
    auto it = entries_.find(key);
    // An empty stored value is treated as a miss.
    if (it != entries_.end() && !it->second.empty()) return it->second;
  }
  // Rendering runs with no lock held, so two misses on one key may both render; the later write
  // replaces the earlier one.
  auto png = appactivation::AppIconPNG(cleaned, size, renderer_);
  if (!png.ok()) return png.error();
  if (png.value().empty()) return base::NewError("app icon unavailable");
  std::unique_lock lock(mu_);
  entries_[key] = png.value();
  return std::move(png).value();
}

}  // namespace talvor::ui
