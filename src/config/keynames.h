#pragma once

// The names a hotkey text may use: the Carbon modifier masks, the modifiers that can be held on
// their own, and the keys with their macOS virtual key codes (kVK_*, ANSI layout). All names are
// lower case; lookups compare exactly.

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvor::config {

// Carbon event manager modifier masks (cmdKey, shiftKey, optionKey, controlKey).
inline constexpr std::uint32_t kCmdKey = 0x0100;
inline constexpr std::uint32_t kShiftKey = 0x0200;
inline constexpr std::uint32_t kOptionKey = 0x0800;
inline constexpr std::uint32_t kControlKey = 0x1000;

// The mask of "cmd", "shift", "option" or "ctrl"; no aliases ("alt", "command" are unknown).
std::optional<std::uint32_t> LookupModifier(std::string_view name);

// The virtual key code of one of the 100 key names. "a" is code 0, which readers of a
// combination also take as "no key".
std::optional<std::uint8_t> LookupKey(std::string_view name);

// "option", "shift", "ctrl", "cmd" or "fn": a modifier that a hold binding may use alone.
bool IsBareModifier(std::string_view name);

}  // namespace talvor::config
