#pragma once

// The process's cache of application icons as PNG bytes, keyed by size and cleaned path. The
// menu bar asks it for size 16, the settings page for the sizes it wants. Entries stay for the
// life of the process. Many readers at once, one writer; two misses of one key may both render.

#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "appactivation/icon.h"
#include "base/result.h"

namespace talvor::ui {

class appIconCache {
 public:
  explicit appIconCache(appactivation::IconRenderer& renderer = appactivation::SystemIconRenderer())
      : renderer_(renderer) {}

  static appIconCache& Shared();

  // "app icon path is required" for a blank path; the renderer's error unchanged; "app icon
  // unavailable" for an empty image (not stored). A size of 0 or less is 64.
  base::Result<std::string> PNG(std::string_view path, int size);

 private:
  appactivation::IconRenderer& renderer_;
  std::shared_mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace talvor::ui
