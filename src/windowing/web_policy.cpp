/*
 * Routes web-view navigations: local addresses stay in the view, and others go to the opener, with
 * the view keeping only what the opener could not take. It also maps key presses to the window's
 * own actions and builds file-chooser options.
 */
#include "windowing/web_policy.h"

#include "base/strings.h"
#include "base/url.h"

namespace talvor::windowing {

bool IsLocalURL(std::string_view url) {
  auto u = base::ParseURL(url);
  if (!u.ok()) return false;
  const std::string scheme = base::ToLower(u.value().scheme);
  // A file URL counts as local whatever its host.
  if (scheme == "file") return true;
  if (scheme != "http" && scheme != "https") return false;
  const std::string host = base::ToLower(u.value().Hostname());
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

NavigationPolicy DecideNavigation(const std::optional<std::string>& url, const URLOpener& open) {
  if (!url || IsLocalURL(*url)) return NavigationPolicy::kAllow;
  // The opener runs only for a present, non-local URL, and an empty opener leaves the navigation
  // in the view.
  return open && open(*url) ? NavigationPolicy::kCancel : NavigationPolicy::kAllow;
}

std::optional<std::string> NewWindowLoad(const std::optional<std::string>& url,
                                         bool has_target_frame, const URLOpener& open) {
  // A URL the system opened loads nothing here. One it failed to open still loads below, unless
  // the request has a target frame.
  if (url && !IsLocalURL(*url) && open && open(*url)) return std::nullopt;
  if (has_target_frame || !url) return std::nullopt;
  return url;
}

KeyAction KeyEquivalent(std::uint32_t modifier_flags, std::string_view characters) {
  constexpr std::uint32_t kDeviceIndependent = 0xffff0000u;
  // Masking drops the device-dependent low bits but keeps Caps Lock, so with Caps Lock held no
  // exact match succeeds.
  const std::uint32_t flags = modifier_flags & kDeviceIndependent;
  const std::string key = base::ToLower(characters);
  if (flags == kCommand) {
    if (key == "x") return KeyAction::kCut;
    if (key == "c") return KeyAction::kCopy;
    if (key == "v") return KeyAction::kPaste;
    if (key == "a") return KeyAction::kSelectAll;
    if (key == "z") return KeyAction::kUndo;
    if (key == "w") return KeyAction::kClose;
    if (key == "q") return KeyAction::kQuit;
  } else if (flags == (kCommand | kShift) && key == "z") {
    return KeyAction::kRedo;
  }
  return KeyAction::kInherited;
}

OpenPanelOptions OpenPanelFor(bool allows_directories, bool allows_multiple_selection) {
  OpenPanelOptions o;
  o.can_choose_directories = allows_directories;
  o.allows_multiple_selection = allows_multiple_selection;
  return o;
}

}  // namespace talvor::windowing
