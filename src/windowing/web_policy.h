#pragma once

// What the windows' web views may load themselves and what they hand to the system, the keys the
// windows handle themselves, and the file chooser behind the pages' file inputs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvor::windowing {

// Scheme "file", or "http"/"https" with host "127.0.0.1", "localhost" or "::1" (any case).
bool IsLocalURL(std::string_view url);

// Hands a URL to the system (the default browser or the scheme's handler); false when it could
// not be opened.
using URLOpener = std::function<bool(std::string_view url)>;

enum class NavigationPolicy { kAllow, kCancel };

// A missing or local URL stays in the web view; another one goes to the system, and the web view
// keeps it only when the system could not open it.
NavigationPolicy DecideNavigation(const std::optional<std::string>& url, const URLOpener& open);

// A new-window request never makes a web view. The URL to load in the existing web view instead:
// one that was not handed to the system, when the request has no target frame.
std::optional<std::string> NewWindowLoad(const std::optional<std::string>& url,
                                         bool has_target_frame, const URLOpener& open);

// Device-independent modifier flags.
enum ModifierFlag : std::uint32_t {
  kCapsLock = 1u << 16,
  kShift = 1u << 17,
  kControl = 1u << 18,
  kOption = 1u << 19,
  kCommand = 1u << 20,
  kNumericPad = 1u << 21,
  kHelp = 1u << 22,
  kFunction = 1u << 23,
};

enum class KeyAction { kInherited, kCut, kCopy, kPaste, kSelectAll, kUndo, kRedo, kClose, kQuit };

// The window's own key equivalents, on exactly Command (or Command and Shift for redo) with the
// key's characters lower-cased; anything else, Caps Lock included, is left to the window.
KeyAction KeyEquivalent(std::uint32_t modifier_flags, std::string_view characters);

struct OpenPanelOptions {
  bool can_choose_files = true;
  bool can_choose_directories = false;
  bool allows_multiple_selection = false;
  bool can_create_directories = false;
  bool resolves_aliases = true;
};

OpenPanelOptions OpenPanelFor(bool allows_directories, bool allows_multiple_selection);

}  // namespace talvor::windowing
