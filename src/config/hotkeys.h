#pragma once

// Hotkey texts such as "option+space" or "option+shift+k" turned into what the global hotkey
// registration takes directly: Carbon modifier masks and one macOS virtual key code.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::config {

// A key combination. Modifiers keep the order written, repeats included, and that order counts
// in every comparison. No modifiers and key code 0 is the empty combination: nothing bound.
struct Combo {
  std::vector<std::uint32_t> mods;
  std::uint8_t key = 0;

  bool IsEmpty() const { return key == 0 && mods.empty(); }
  bool operator==(const Combo&) const = default;
};

// The bound combinations of toggle_recording, cancel_recording, change_mode, open_settings and
// quick_capture. Push to talk is kept apart by its owner.
struct Combos {
  Combo toggle;
  Combo cancel;
  Combo mode;
  Combo settings;
  Combo quick_capture;

  bool operator==(const Combos&) const = default;
};

// The text trimmed of white space and lower-cased.
std::string NormalizeHotkeyToken(std::string_view text);

// Modifier names and key names joined by "+"; the last key name wins. Fails with
// "config: unknown key token %q in %q" for a piece that is neither (an empty one included) and
// "config: no key found in %q" for modifiers alone.
base::Result<Combo> ParseCombo(std::string_view binding);

struct ParsedCombos {
  Combos combos;                    // quick_capture is left empty
  std::vector<base::Error> errors;  // in the order toggle, cancel, change mode, settings
  // Which bindings did not parse, in that order; a blank binding is not a failure.
  std::array<bool, 4> failed{};
};

// Parses the four plain bindings. A blank text, or one that fails to parse, leaves its
// combination empty; the failures are collected rather than stopping at the first.
ParsedCombos ParseCombos(std::string_view toggle, std::string_view cancel,
                         std::string_view change_mode, std::string_view settings);

// A hold binding (push to talk, quick capture): empty, a bare modifier such as "fn", or a
// combination.
struct HoldBinding {
  std::string text;    // normalised; empty when unbound
  Combo combo;         // empty unless is_combo
  bool is_combo = false;
};

// label names the binding in the error: "<label> must use a supported key or modifier".
base::Result<HoldBinding> NormalizeModifierOrComboBinding(std::string_view label,
                                                          std::string_view binding);

// One line per pair of bound combinations that are identical, in the order toggle, cancel, mode,
// settings, quick_capture; the later of the two wins. The caller logs them as warnings.
std::vector<std::string> WarnConflicts(const Combos& combos);

bool CombosEqual(const Combos& a, const Combos& b);

}  // namespace talvor::config
