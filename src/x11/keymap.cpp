/*
 * Maps X keysyms to macOS virtual key codes and back, and converts between X modifier state bits
 * and the tap's event flags. It also reads a connection's keycode and modifier tables into a
 * KeyboardMap and turns raw key events into tap events. MacKeyCode checks the fixed modifier table
 * first, then NamedCode, which resolves through the configuration's key names. ReadKeyboardMap
 * runs MacKeyCode over every keycode and marks the keys listed in the server's modifier map.
 * KeyTranslator keeps per-keycode down state, the current flags and at most one held-back release,
 * so Feed must see events in server order and Flush must follow the last event of a batch.
 */
#include "x11/keymap.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <string>
#include <string_view>

#include "base/strings.h"
#include "config/keynames.h"
#include "hotkey/flags.h"
#include "x11/display.h"

namespace talvor::x11 {
namespace {

struct SymName {
  KeySym sym;
  std::string_view name;  // the configuration's key name
};

// Keys whose X name differs from the configuration's; letters, digits and F-keys match once
// lower-cased.
constexpr SymName kRenamed[] = {
    {XK_space, "space"},          {XK_grave, "grave"},          {XK_minus, "minus"},
    {XK_equal, "equal"},          {XK_bracketleft, "left_bracket"},
    {XK_bracketright, "right_bracket"},                         {XK_backslash, "backslash"},
    {XK_semicolon, "semicolon"},  {XK_apostrophe, "quote"},     {XK_comma, "comma"},
    {XK_period, "period"},        {XK_slash, "slash"},          {XK_Escape, "escape"},
    {XK_Return, "return"},        {XK_BackSpace, "backspace"},  {XK_Delete, "forward_delete"},
    {XK_Tab, "tab"},              {XK_Left, "left"},            {XK_Right, "right"},
    {XK_Down, "down"},            {XK_Up, "up"},                {XK_Home, "home"},
    {XK_End, "end"},              {XK_Prior, "page_up"},        {XK_Next, "page_down"},
    {XK_Insert, "insert"},
};

// Modifier keys have no configuration name; their macOS codes (kVK_Shift, ...).
struct SymCode {
  KeySym sym;
  uint16_t code;
};
constexpr SymCode kModifierKeys[] = {
    {XK_Shift_L, 0x38},   {XK_Shift_R, 0x3C}, {XK_Control_L, 0x3B}, {XK_Control_R, 0x3E},
    {XK_Alt_L, 0x3A},     {XK_Alt_R, 0x3D},   {XK_Meta_L, 0x3A},    {XK_Meta_R, 0x3D},
    {XK_Super_L, 0x37},   {XK_Super_R, 0x36}, {XK_Caps_Lock, 0x39},
};

// Renamed keys resolve straight from the table. Otherwise only a-z, 0-9 and F1-F20 go on, through
// X's keysym name lower-cased: e.g. XK_F5 gives "F5", then "f5", then LookupKey. Every other
// keysym, such as a keypad key, yields none.
std::optional<uint16_t> NamedCode(KeySym sym) {
  for (const SymName& r : kRenamed) {
    if (r.sym == sym) return config::LookupKey(r.name);
  }
  bool letter = sym >= XK_a && sym <= XK_z;
  bool digit = sym >= XK_0 && sym <= XK_9;
  bool fkey = sym >= XK_F1 && sym <= XK_F20;
  if (!letter && !digit && !fkey) return std::nullopt;
  // Gives up when Init() returns a truthy result, before any call through Xlib().
  if (Init()) return std::nullopt;
  const char* name = Xlib().XKeysymToString(sym);
  if (name == nullptr) return std::nullopt;
  return config::LookupKey(base::ToLower(name));
}

}  // namespace

// Modifier keysyms are checked first because they have no configuration name; Alt and Meta on the
// same side share one code.
std::optional<uint16_t> MacKeyCode(KeySym sym) {
  for (const SymCode& m : kModifierKeys) {
    if (m.sym == sym) return m.code;
  }
  return NamedCode(sym);
}

// Searches renamed keys, then letters, digits and F-keys, and returns the first keysym whose
// MacKeyCode matches, so when two keysyms share a code the earlier one wins. Modifier keysyms are
// never searched, so their codes give NoSymbol.
KeySym KeysymOfMacKey(uint16_t code) {
  for (const SymName& r : kRenamed) {
    if (MacKeyCode(r.sym) == code) return r.sym;
  }
  for (KeySym sym = XK_a; sym <= XK_z; ++sym) {
    if (MacKeyCode(sym) == code) return sym;
  }
  for (KeySym sym = XK_0; sym <= XK_9; ++sym) {
    if (MacKeyCode(sym) == code) return sym;
  }
  for (KeySym sym = XK_F1; sym <= XK_F20; ++sym) {
    if (MacKeyCode(sym) == code) return sym;
  }
  return NoSymbol;
}

// Only Shift, Control, Mod1 and Mod4 carry over; Lock, Mod2, Mod3 and Mod5 bits are dropped.
uint64_t FlagsOfState(unsigned state) {
  uint64_t flags = 0;
  if (state & ShiftMask) flags |= hotkey::kFlagShift;
  if (state & ControlMask) flags |= hotkey::kFlagCtrl;
  if (state & Mod1Mask) flags |= hotkey::kFlagOption;
  if (state & Mod4Mask) flags |= hotkey::kFlagCmd;
  return flags;
}

// The inverse of FlagsOfState; any flag without one of these four masks is dropped.
unsigned StateOfFlags(uint64_t flags) {
  unsigned state = 0;
  if (flags & hotkey::kFlagShift) state |= ShiftMask;
  if (flags & hotkey::kFlagCtrl) state |= ControlMask;
  if (flags & hotkey::kFlagOption) state |= Mod1Mask;
  if (flags & hotkey::kFlagCmd) state |= Mod4Mask;
  return state;
}

KeyboardMap ReadKeyboardMap(Display* display) {
  KeyboardMap map;
  int min_code = 0;
  int max_code = 0;
  Xlib().XDisplayKeycodes(display, &min_code, &max_code);
  // Keycodes past 255 are skipped so the index stays within KeyboardMap::keys.
  for (int kc = min_code; kc <= max_code && kc < 256; ++kc) {
    // Group 0, level 0 is the key's unshifted symbol, so a key maps to one code whatever modifiers
    // are held.
    KeySym sym = Xlib().XkbKeycodeToKeysym(display, static_cast<KeyCode>(kc), 0, 0);
    if (sym != NoSymbol) map.keys[kc].mac_code = MacKeyCode(sym);
  }
  if (XModifierKeymap* mods = Xlib().XGetModifierMapping(display); mods != nullptr) {
    // The modifier map has eight rows in X's mask order (Shift, Lock, Control, Mod1-Mod5), so row
    // r's mask is 1u << r. For example, row 3 is Mod1Mask, which gives the Option flag. Keys in
    // the Lock or Mod2-Mod5 rows are still marked as modifiers, with flag 0.
    for (int row = 0; row < 8; ++row) {
      for (int i = 0; i < mods->max_keypermod; ++i) {
        KeyCode kc = mods->modifiermap[row * mods->max_keypermod + i];
        // Zero fills the unused slots of a row.
        if (kc == 0) continue;
        map.keys[kc].modifier = true;
        map.keys[kc].flag |= FlagsOfState(1u << row);
      }
    }
    Xlib().XFreeModifiermap(mods);
  }
  return map;
}

unsigned NumLockMask(Display* display) {
  unsigned mask = 0;
  KeyCode num_lock = Xlib().XKeysymToKeycode(display, XK_Num_Lock);
  if (XModifierKeymap* mods = Xlib().XGetModifierMapping(display); mods != nullptr) {
    // Without a Num_Lock keycode the loop does not run and the mask stays 0. If Num_Lock sits in
    // row 4, the mask is 1u << 4, which is Mod2Mask.
    for (int row = 0; row < 8 && num_lock != 0; ++row) {
      for (int i = 0; i < mods->max_keypermod; ++i) {
        if (mods->modifiermap[row * mods->max_keypermod + i] == num_lock) mask |= 1u << row;
      }
    }
    Xlib().XFreeModifiermap(mods);
  }
  return mask;
}

// A held-back release is resolved against this event first. A press of the same keycode at the
// same time becomes a repeated key-down, and the release is dropped. Anything else delivers the
// release and then handles this event. Only releases of down, non-modifier keys are held, one at a
// time.
void KeyTranslator::Feed(const RawKey& raw, std::vector<hotkey::TapEvent>& out) {
  if (pending_release_) {
    RawKey release = *pending_release_;
    pending_release_.reset();
    if (raw.press && raw.keycode == release.keycode && raw.time == release.time) {
      Apply(raw, out);  // the key is still down: a repeated key-down
      return;
    }
    Apply(release, out);
  }
  if (!raw.press && down_[raw.keycode] && !map_.keys[raw.keycode].modifier) {
    pending_release_ = raw;
    return;
  }
  Apply(raw, out);
}

void KeyTranslator::Flush(std::vector<hotkey::TapEvent>& out) {
  if (!pending_release_) return;
  RawKey release = *pending_release_;
  pending_release_.reset();
  Apply(release, out);
}

// down_ is updated for every key, named or not, before anything is reported, so the held-modifier
// scan and the stray-release check see the current state.
void KeyTranslator::Apply(const RawKey& raw, std::vector<hotkey::TapEvent>& out) {
  const KeyboardMap::Key& key = map_.keys[raw.keycode];
  bool was_down = down_[raw.keycode];
  down_[raw.keycode] = raw.press;
  if (key.modifier) {
    // This also drops the release of a modifier that was not down.
    if (raw.press == was_down) return;  // a modifier's repeat changes nothing
    if (key.flag != 0) {
      // A flag stays while any key holding it (left or right) is down.
      uint64_t held = 0;
      // Only this key's flag bits are rewritten, from the scan. For example, with both Shift keys
      // down and the left one released, the scan still finds the right one's Shift flag, so the
      // bit stays; other flags' bits are untouched.
      for (size_t kc = 0; kc < down_.size(); ++kc) {
        if (down_[kc] && map_.keys[kc].modifier) held |= map_.keys[kc].flag;
      }
      flags_ = (flags_ & ~key.flag) | (held & key.flag);
    }
    // Reported even when the flag is 0 (a Lock-row key) or did not change; a modifier without a
    // code reports code 0.
    out.push_back({hotkey::TapEventKind::kFlagsChanged, key.mac_code.value_or(0), flags_});
    return;
  }
  if (!key.mac_code) return;  // a key the monitors have no name for
  // A release of a key not known to be down is dropped, e.g. a key already held before the
  // translator started.
  if (!raw.press && !was_down) return;
  out.push_back({raw.press ? hotkey::TapEventKind::kKeyDown : hotkey::TapEventKind::kKeyUp,
                 *key.mac_code, flags_});
}

}  // namespace talvor::x11
