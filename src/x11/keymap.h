#pragma once

// The keyboard as the key monitors see it: X keycodes become macOS virtual key codes through
// their keysyms and the configuration's key names, and the server's modifier map gives the
// event flags. KeyboardMap is read from a connection once per tap; KeyTranslator turns the raw
// presses and releases into the tap's events and is pure, so its rules are tested without X.

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hotkey/key_tap.h"

namespace talvor::x11 {

// The macOS key code of a keysym (the key's unshifted symbol); none for keys without a name.
std::optional<uint16_t> MacKeyCode(KeySym sym);
// The keysym whose key has macOS code `code`; NoSymbol when none does.
KeySym KeysymOfMacKey(uint16_t code);

// Event flags of an X modifier state: Shift 0x20000, Control 0x40000, Mod1 0x80000,
// Mod4 0x100000. And back.
uint64_t FlagsOfState(unsigned state);
unsigned StateOfFlags(uint64_t flags);

struct KeyboardMap {
  struct Key {
    std::optional<uint16_t> mac_code;
    bool modifier = false;  // in the server's modifier map: its changes are flags-changed
    uint64_t flag = 0;      // the event flag it holds down, if any
  };
  std::array<Key, 256> keys{};
};

KeyboardMap ReadKeyboardMap(Display* display);
// The mask of the modifier row holding Num_Lock (0 when none).
unsigned NumLockMask(Display* display);

struct RawKey {
  bool press = false;
  uint8_t keycode = 0;
  uint32_t time = 0;  // server time, ms
};

// Raw presses and releases to tap events. A release followed by a press of the same key at the
// same server time is the server's auto-repeat: it folds into one repeated key-down, so a
// release is held back until the next event or Flush shows it is real.
class KeyTranslator {
 public:
  KeyTranslator(KeyboardMap map, uint64_t initial_flags) : map_(map), flags_(initial_flags) {}

  void Feed(const RawKey& raw, std::vector<hotkey::TapEvent>& out);
  // Delivers a held-back release; called when no more events are at hand.
  void Flush(std::vector<hotkey::TapEvent>& out);
  uint64_t flags() const { return flags_; }

 private:
  void Apply(const RawKey& raw, std::vector<hotkey::TapEvent>& out);

  KeyboardMap map_;
  uint64_t flags_;
  std::array<bool, 256> down_{};
  std::optional<RawKey> pending_release_;
};

}  // namespace talvor::x11
