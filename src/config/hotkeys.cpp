/*
 * Turns hotkey texts into Combo values. NormalizeHotkeyToken trims and lower-cases, and ParseCombo
 * splits on "+" and looks each piece up first as a modifier mask, then as a key code. ParseCombos
 * applies ParseCombo to the four plain bindings, NormalizeModifierOrComboBinding also accepts a
 * bare modifier, and WarnConflicts compares the bound combinations pairwise. No state is kept
 * between calls.
 */
#include "config/hotkeys.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "config/keynames.h"

namespace talvor::config {

std::string NormalizeHotkeyToken(std::string_view text) {
  return base::ToLower(base::TrimSpace(text));
}

base::Result<Combo> ParseCombo(std::string_view binding) {
  const std::string normalized = NormalizeHotkeyToken(binding);
  Combo combo;
  bool have_key = false;
  // A doubled or trailing "+" gives an empty piece, which matches neither lookup and is reported
  // as the unknown token "".
  for (std::string_view piece : base::Split(normalized, "+")) {
    piece = base::TrimSpace(piece);
    if (auto mask = LookupModifier(piece)) {
      // Masks are appended in the order written, repeats included, so "cmd+shift+cmd+k" yields
      // three masks.
      combo.mods.push_back(*mask);
    } else if (auto code = LookupKey(piece)) {
      // A later key overwrites an earlier one: "k+j" ends with the code of j.
      combo.key = *code;
      have_key = true;
    } else {
      // The piece is quoted after lower-casing, but the binding is quoted as the caller gave it.
      return base::Errorf("config: unknown key token {} in {}", base::Quote(piece),
                          base::Quote(binding));
    }
  }
  if (!have_key) return base::Errorf("config: no key found in {}", base::Quote(binding));
  return combo;
}

ParsedCombos ParseCombos(std::string_view toggle, std::string_view cancel,
                         std::string_view change_mode, std::string_view settings) {
  ParsedCombos out;
  const std::pair<std::string_view, Combo*> bindings[] = {
      {toggle, &out.combos.toggle},
      {cancel, &out.combos.cancel},
      {change_mode, &out.combos.mode},
      {settings, &out.combos.settings},
  };
  // The index ties each binding to failed[i], in the order toggle, cancel, change mode, settings.
  for (std::size_t i = 0; i < std::size(bindings); ++i) {
    const auto& [text, combo] = bindings[i];
    // A blank binding leaves its combination empty and failed[i] false.
    if (base::TrimSpace(text).empty()) continue;
    auto parsed = ParseCombo(text);
    if (parsed.ok()) {
      *combo = std::move(parsed).value();
    } else {
      out.errors.push_back(std::move(parsed).error());
      out.failed[i] = true;
    }
  }
  return out;
}

base::Result<HoldBinding> NormalizeModifierOrComboBinding(std::string_view label,
                                                          std::string_view binding) {
  HoldBinding out;
  out.text = NormalizeHotkeyToken(binding);
  // A bare modifier such as "fn" would be refused by ParseCombo ("fn+space" is), so it returns
  // here as text only, with is_combo false.
  if (out.text.empty() || IsBareModifier(out.text)) return out;
  auto parsed = ParseCombo(out.text);
  // One message for every unusable hold binding, whichever piece was wrong.
  if (!parsed.ok()) return base::Errorf("{} must use a supported key or modifier", label);
  out.combo = std::move(parsed).value();
  out.is_combo = true;
  return out;
}

std::vector<std::string> WarnConflicts(const Combos& combos) {
  const std::array<std::pair<std::string_view, const Combo*>, 5> all = {{
      {"toggle", &combos.toggle},
      {"cancel", &combos.cancel},
      {"mode", &combos.mode},
      {"settings", &combos.settings},
      {"quick_capture", &combos.quick_capture},
  }};
  std::vector<std::pair<std::string_view, const Combo*>> bound;
  for (const auto& named : all) {
    // Empty combinations are dropped first so that unbound slots never conflict. "a" parses to key
    // code 0 with no modifiers and is dropped the same way.
    if (!named.second->IsEmpty()) bound.push_back(named);
  }
  std::vector<std::string> lines;
  // Pairs are taken with i < j in the fixed order, so the later name is the one reported as
  // winning. Three identical combinations give three lines.
  for (std::size_t i = 0; i < bound.size(); ++i) {
    for (std::size_t j = i + 1; j < bound.size(); ++j) {
      // Modifier order counts, so "shift+option+k" and "option+shift+k" do not conflict.
      if (*bound[i].second == *bound[j].second) {
        lines.push_back(fmt::format(
            "config: hotkey conflict \xE2\x80\x94 {} and {} share the same combo; {} wins",
            bound[i].first, bound[j].first, bound[j].first));
      }
    }
  }
  return lines;
}

bool CombosEqual(const Combos& a, const Combos& b) { return a == b; }

}  // namespace talvor::config
