#pragma once

// Event flag bits of the five modifiers and the conversions the key monitors need.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talvor::hotkey {

inline constexpr uint64_t kFlagShift = 0x20000;
inline constexpr uint64_t kFlagCtrl = 0x40000;
inline constexpr uint64_t kFlagOption = 0x80000;
inline constexpr uint64_t kFlagCmd = 0x100000;
inline constexpr uint64_t kFlagFn = 0x800000;
// The five together.
inline constexpr uint64_t kModifierMask = 0x9E0000;

// The flag bit of "fn", "cmd", "ctrl", "shift" or "option" (exact names); any other name fails
// with "unsupported modifier hotkey %q".
base::Result<uint64_t> ModifierFlagMask(std::string_view name);

// A combination's Carbon modifier bits (cmd 0x100, shift 0x200, option 0x800, ctrl 0x1000) as
// event flags, joined; any other value fails with "unsupported combo modifier %v".
base::Result<uint64_t> ComboModifierFlags(const std::vector<uint32_t>& mods);

// The flags hold a bit of `mask`.
inline bool ModifierMaskActive(uint64_t flags, uint64_t mask) { return (flags & mask) != 0; }

// The flags hold one of the five modifiers other than `bound`.
inline bool OtherModifiersActive(uint64_t flags, uint64_t bound) {
  return (flags & kModifierMask & ~bound) != 0;
}

}  // namespace talvor::hotkey
