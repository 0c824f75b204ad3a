#include "appactivation/icon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"

namespace talvor::appactivation {

int ClampIconSize(int size) {
  if (size <= 0) size = kDefaultIconSize;
  return std::clamp(size, kMinIconSize, kMaxIconSize);
}

base::Result<std::string> AppIconPNG(std::string_view path, int size, IconRenderer& renderer) {
  namespace fp = base::filepath;
  const std::string_view trimmed = base::TrimSpace(path);
  if (trimmed.empty()) return base::NewError("appactivation: app path is required");
  const std::string clean = fp::Clean(trimmed);
  if (clean.empty() || clean[0] != '/') return base::NewError("appactivation: app path must be absolute");
  if (base::ToLower(fp::Ext(clean)) != ".app") {
    return base::NewError("appactivation: app path must point to a .app bundle");
  }
  struct stat st {};
  if (::stat(clean.c_str(), &st) != 0) {
    return base::Errorf("appactivation: stat app path: {}", base::PathError("stat", clean, errno));
  }
  if (!S_ISDIR(st.st_mode)) return base::NewError("appactivation: app path must be a directory");

  auto png = renderer.RenderPNG(clean, ClampIconSize(size));
  if (!png.ok() || png->empty()) return base::NewError("appactivation: icon unavailable");
  return std::move(*png);
}

}  // namespace talvor::appactivation
