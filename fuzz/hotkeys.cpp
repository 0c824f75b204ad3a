// Hotkey bindings from config.yaml and the settings page. The whole input is one binding; its
// lines are also the four plain bindings, parsed together and checked for conflicts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/hotkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)talvor::config::ParseCombo(text);
  (void)talvor::config::NormalizeModifierOrComboBinding("push to talk", text);

  std::string_view lines[4];
  std::string_view rest = text;
  for (std::string_view& line : lines) {
    const std::size_t nl = rest.find('\n');
    line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  const talvor::config::ParsedCombos parsed =
      talvor::config::ParseCombos(lines[0], lines[1], lines[2], lines[3]);
  // A failed binding leaves its combination empty.
  if (parsed.failed[0] && !parsed.combos.toggle.IsEmpty()) __builtin_trap();
  (void)talvor::config::WarnConflicts(parsed.combos);
  return 0;
}
