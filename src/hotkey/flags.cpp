/*
 * Turns modifier names and Carbon modifier codes into the event flag bits of flags.h, failing on
 * any input it does not know.
 */
#include "hotkey/flags.h"

#include "base/quote.h"
#include "config/keynames.h"

namespace talvor::hotkey {

base::Result<uint64_t> ModifierFlagMask(std::string_view name) {
  // Exact comparison: a different case or any surrounding space fails.
  if (name == "fn") return kFlagFn;
  if (name == "cmd") return kFlagCmd;
  if (name == "ctrl") return kFlagCtrl;
  if (name == "shift") return kFlagShift;
  if (name == "option") return kFlagOption;
  return base::NewError("unsupported modifier hotkey " + base::Quote(name));
}

base::Result<uint64_t> ComboModifierFlags(const std::vector<uint32_t>& mods) {
  uint64_t flags = 0;
  for (uint32_t m : mods) {
    switch (m) {
      case config::kCmdKey: flags |= kFlagCmd; break;
      case config::kShiftKey: flags |= kFlagShift; break;
      case config::kOptionKey: flags |= kFlagOption; break;
      case config::kControlKey: flags |= kFlagCtrl; break;
      // One unknown value fails the whole list even after valid entries; a repeated value only
      // sets its bit again.
      default: return base::Errorf("unsupported combo modifier {}", m);
    }
  }
  return flags;
}

}  // namespace talvor::hotkey
