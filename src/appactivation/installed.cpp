/*
 * Lists installed applications by walking each root recursively for *.app entries. Each entry's
 * Info.plist is read into an App record, and records are kept in a map keyed by bundle id, so a
 * later find replaces an earlier one. The survivors are then sorted by lower-cased name, and
 * InstalledApps runs this over the default roots and never returns an error.
 */
#include "appactivation/installed.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "appactivation/info_plist.h"
#include "base/filepath.h"
#include "base/strings.h"
#include "base/user_dirs.h"

namespace talvor::appactivation {
namespace {

namespace fs = std::filesystem;

// Returns the key's value, or an empty string when the key is absent.
std::string NonEmpty(const std::map<std::string, std::string>& info, const char* key) {
  auto it = info.find(key);
  return it == info.end() ? std::string() : it->second;
}

// The record of one *.app entry, or none.
std::optional<App> ReadBundle(const std::string& path) {
  auto info = ReadBundleInfo(path);
  if (!info) return std::nullopt;
  App app;
  app.bundle_id = NonEmpty(*info, "CFBundleIdentifier");
  // Without an identifier the bundle cannot be keyed in the scan's map, so it is skipped.
  if (app.bundle_id.empty()) return std::nullopt;
  app.name = NonEmpty(*info, "CFBundleDisplayName");
  if (app.name.empty()) app.name = NonEmpty(*info, "CFBundleName");
  if (app.name.empty()) {
    const std::string base = base::filepath::Base(path);
    // E.g. "Bare Name.app" becomes "Bare Name".
    app.name = base.substr(0, base.size() - base::filepath::Ext(base).size());
  }
  app.path = path;
  return app;
}

// The extension test ignores letter case, so "Shout.APP" counts.
bool IsAppName(const fs::path& p) { return base::ToLower(p.extension().string()) == ".app"; }

void ScanRoot(const std::string& root, std::map<std::string, App>& found) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  // Permission-denied directories are skipped, and directory symlinks are not followed because
  // follow_directory_symlink is not set.
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    // Iteration errors are cleared and the loop carries on instead of ending the scan.
    if (ec) {
      ec.clear();
      continue;
    }
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    // Hidden entries are neither read nor descended into.
    if (!name.empty() && name[0] == '.') {
      it.disable_recursion_pending();
      continue;
    }
    if (IsAppName(p)) {
      // Bundles are not descended into, so an app nested inside another bundle is never listed.
      it.disable_recursion_pending();
      // The same identifier found again, within a root or in a later root, replaces the earlier
      // record.
      if (auto app = ReadBundle(p.string())) found[app->bundle_id] = std::move(*app);
    }
  }
}

}  // namespace

std::vector<std::string> ApplicationRoots() {
  std::vector<std::string> roots = {"/Applications", "/System/Applications"};
  // When the home directory cannot be found, only the two system roots are returned.
  if (auto home = base::UserHomeDir(); home.ok()) {
    roots.push_back(base::filepath::Join(*home, "Applications"));
  }
  return roots;
}

std::vector<App> ScanInstalledApps(const std::vector<std::string>& roots) {
  std::map<std::string, App> found;
  for (const std::string& root : roots) ScanRoot(root, found);
  std::vector<std::pair<std::string, App>> keyed;
  keyed.reserve(found.size());
  for (auto& [id, app] : found) keyed.emplace_back(base::ToLower(app.name), std::move(app));
  // The sort is stable, so apps whose lower-cased names are equal keep the map's bundle-id order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<App> out;
  out.reserve(keyed.size());
  for (auto& [key, app] : keyed) out.push_back(std::move(app));
  return out;
}

base::Result<std::vector<App>> InstalledApps() { return ScanInstalledApps(ApplicationRoots()); }

}  // namespace talvor::appactivation
