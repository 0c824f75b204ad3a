// Hotkey bindings from config.yaml and the settings page.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/hotkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)talvor::config::ParseCombo(text);
  (void)talvor::config::NormalizeModifierOrComboBinding("push to talk", text);
  return 0;
}
