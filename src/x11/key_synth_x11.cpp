#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

#include "hotkey/flags.h"
#include "x11/backends.h"
#include "x11/display.h"
#include "x11/keymap.h"

namespace talvor::x11 {
namespace {

// Keys whose press toggles a state: releasing and pressing them again would change it.
bool IsLockKey(Display* d, KeyCode kc) {
  KeySym sym = Xlib().XkbKeycodeToKeysym(d, kc, 0, 0);
  return sym == XK_Caps_Lock || sym == XK_Num_Lock || sym == XK_Scroll_Lock || sym == XK_Shift_Lock;
}

// The modifier keys the keyboard holds down now.
std::vector<KeyCode> HeldModifiers(Display* d) {
  std::vector<KeyCode> held;
  char keys[32] = {};
  Xlib().XQueryKeymap(d, keys);
  XModifierKeymap* mods = Xlib().XGetModifierMapping(d);
  if (mods == nullptr) return held;
  for (int i = 0; i < 8 * mods->max_keypermod; ++i) {
    KeyCode kc = mods->modifiermap[i];
    if (kc == 0 || !(keys[kc / 8] & (1 << (kc % 8))) || IsLockKey(d, kc)) continue;
    if (std::find(held.begin(), held.end(), kc) == held.end()) held.push_back(kc);
  }
  Xlib().XFreeModifiermap(mods);
  return held;
}

class XTestKeySynth final : public clipboard::KeySynth {
 public:
  explicit XTestKeySynth(DisplayPtr display) : display_(std::move(display)) {}

  // The chord's own modifiers are Linux's: the Command flag (the paste chord) is Control.
  base::Error PostChord(std::uint16_t key_code, std::uint64_t flags) override {
    std::lock_guard lock(mu_);
    Display* d = display_.get();
    KeySym sym = KeysymOfMacKey(key_code);
    KeyCode key = sym == NoSymbol ? 0 : Xlib().XKeysymToKeycode(d, sym);
    if (key == 0) return base::NewError("paste: no key for code " + std::to_string(key_code));
    std::vector<KeyCode> chord;
    auto add = [&](uint64_t flag, KeySym mod) {
      if (flags & flag) {
        if (KeyCode kc = Xlib().XKeysymToKeycode(d, mod); kc != 0) chord.push_back(kc);
      }
    };
    add(clipboard::kCommandFlag | hotkey::kFlagCtrl, XK_Control_L);
    add(hotkey::kFlagShift, XK_Shift_L);
    add(hotkey::kFlagOption, XK_Alt_L);

    ErrorTrap trap(d);
    bool ok = true;
    auto fake = [&](KeyCode kc, bool press) {
      ok = Xlib().XTestFakeKeyEvent(d, kc, press, CurrentTime) && ok;
    };
    std::vector<KeyCode> held = HeldModifiers(d);
    for (KeyCode kc : held) fake(kc, false);
    for (KeyCode kc : chord) fake(kc, true);
    fake(key, true);
    fake(key, false);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it) fake(*it, false);
    for (KeyCode kc : held) fake(kc, true);
    int error = trap.Sync();
    if (!ok || error != 0) return base::NewError("paste: posting the key events failed");
    return {};
  }

 private:
  std::mutex mu_;
  DisplayPtr display_;
};

}  // namespace

base::Result<std::unique_ptr<clipboard::KeySynth>> NewKeySynth(std::string_view display) {
  auto opened = Open(display);
  if (!opened.ok()) return std::move(opened).error();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!Xlib().XTestQueryExtension(opened->get(), &event_base, &error_base, &major, &minor)) {
    return base::NewError("paste: the display has no XTEST extension");
  }
  return std::unique_ptr<clipboard::KeySynth>(std::make_unique<XTestKeySynth>(std::move(opened).value()));
}

}  // namespace talvor::x11
