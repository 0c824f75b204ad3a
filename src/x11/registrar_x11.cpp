/*
 * Registers global hot keys on an X11 display by grabbing key combinations on the root window and
 * reporting each fresh press on the hotkey's own channel. NewRegistrar opens the display, records
 * the root window and the NumLock mask, turns on detectable auto-repeat and starts an event thread
 * whose callback is Core::Handle. X11Registrar turns a key and modifiers into a keycode and X
 * modifier state on that thread. X11Hotkey grabs and ungrabs through thread.Call and files its
 * channel in Core's grabs map under mu, where Handle looks it up. The registrar and every hotkey
 * share Core through a shared_ptr.
 */
#include <X11/XKBlib.h>

#include <map>
#include <mutex>
#include <set>

#include "config/keynames.h"
#include "x11/backends.h"
#include "x11/display.h"
#include "x11/keymap.h"

namespace talvor::x11 {
namespace {

// Key-downs wait here until the forwarder reads them; generous so a burst is not lost.
constexpr size_t kKeydownSlots = 16;
// Only these bits decide a match, so Lock and NumLock in an event's state are ignored:
// Shift|LockMask looks up Shift alone.
constexpr unsigned kComboMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// ORs the X mask bits for every entry. For example, {kCmdKey|kShiftKey} gives Mod4Mask|ShiftMask,
// and an empty vector gives 0, a key with no modifiers.
unsigned StateOfCarbon(const std::vector<uint32_t>& mods) {
  unsigned state = 0;
  for (uint32_t m : mods) {
    if (m & config::kCmdKey) state |= Mod4Mask;
    if (m & config::kShiftKey) state |= ShiftMask;
    if (m & config::kOptionKey) state |= Mod1Mask;
    if (m & config::kControlKey) state |= ControlMask;
  }
  return state;
}

// The registrar's connection and event thread, shared with its hotkeys.
struct Core {
  DisplayPtr display;
  Window root = None;
  // The modifier bit NumLock sits on, found at start-up; the grabs add it so a combination still
  // fires with NumLock on.
  unsigned num_lock = 0;
  EventThread thread;
  std::mutex mu;
  // Keyed by keycode and modifier state without lock bits, the same state Register files, so all
  // four grabbed variants reach one entry; guarded by mu.
  std::map<std::pair<KeyCode, unsigned>, base::Chan<base::Empty>> grabs;
  std::set<KeyCode> down;  // keys whose press was reported: later presses are repeats

  // The four grabs a combination needs to fire under each Caps Lock and NumLock state.
  std::vector<unsigned> LockVariants() const {
    return {0u, static_cast<unsigned>(LockMask), num_lock, LockMask | num_lock};
  }

  // Runs on the event thread, taking mu because Register and Unregister change grabs from other
  // threads.
  void Handle(XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    KeyCode kc = static_cast<KeyCode>(event.xkey.keycode);
    std::lock_guard lock(mu);
    if (event.type == KeyRelease) {
      down.erase(kc);
      return;
    }
    // insert fails when the key is already in down, so a held key reports its first press only.
    if (!down.insert(kc).second) return;  // auto-repeat
    auto it = grabs.find({kc, event.xkey.state & kComboMods});
    if (it != grabs.end()) it->second.TrySend({});
  }
};

class X11Hotkey final : public hotkey::Hotkey {
 public:
  X11Hotkey(std::shared_ptr<Core> core, KeyCode keycode, unsigned state)
      : core_(std::move(core)), keycode_(keycode), state_(state) {}
  ~X11Hotkey() override {
    if (registered_) (void)Unregister();
  }

  // All lock variants are grabbed in one task and errors are collected by one Sync. On an error,
  // such as another client holding the combination, every variant is ungrabbed again and the call
  // fails. The channel enters grabs only after a clean grab, so Handle sees no half-registered
  // key.
  base::Error Register() override {
    if (registered_) return hotkey::kErrAlreadyRegistered;
    // keycode_ is 0 when NewHotkey found no keysym or keycode for the key.
    if (keycode_ == 0) return hotkey::kErrRegisterFailed;
    int error = 0;
    bool ran = core_->thread.Call([&] {
      Display* d = core_->display.get();
      ErrorTrap trap(d);
      for (unsigned variant : core_->LockVariants()) {
        Xlib().XGrabKey(d, keycode_, state_ | variant, core_->root, True, GrabModeAsync,
                        GrabModeAsync);
      }
      error = trap.Sync();
      if (error != 0) {
        // Another client holds the combination: release the variants that were ours.
        for (unsigned variant : core_->LockVariants())
          Xlib().XUngrabKey(d, keycode_, state_ | variant, core_->root);
        trap.Sync();
      }
    });
    // Fails when Call reports the task did not run, or when X reported an error.
    if (!ran || error != 0) return hotkey::kErrRegisterFailed;
    std::lock_guard lock(core_->mu);
    core_->grabs[{keycode_, state_}] = keydown_;
    registered_ = true;
    return {};
  }

  // The map entry goes first, so Handle stops sending before the ungrab. registered_ is cleared
  // even if the ungrab fails, so the destructor does not retry.
  base::Error Unregister() override {
    if (!registered_) return hotkey::kErrNotRegistered;
    registered_ = false;
    {
      std::lock_guard lock(core_->mu);
      core_->grabs.erase({keycode_, state_});
    }
    int error = 0;
    bool ran = core_->thread.Call([&] {
      Display* d = core_->display.get();
      ErrorTrap trap(d);
      for (unsigned variant : core_->LockVariants())
        Xlib().XUngrabKey(d, keycode_, state_ | variant, core_->root);
      error = trap.Sync();
    });
    if (!ran || error != 0) return hotkey::kErrUnregisterFailed;
    return {};
  }

  base::Chan<base::Empty> Keydown() const override { return keydown_; }

 private:
  std::shared_ptr<Core> core_;
  const KeyCode keycode_;
  const unsigned state_;
  const base::Chan<base::Empty> keydown_{kKeydownSlots};
  bool registered_ = false;
};

class X11Registrar final : public hotkey::HotkeyRegistrar {
 public:
  explicit X11Registrar(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // Core outlives the registrar while any hotkey still holds it; only its thread stops here.
  ~X11Registrar() override { core_->thread.Stop(); }

  // The display is used only on the event thread, so the keysym lookup runs there. The hotkey
  // comes back unregistered, and an unmapped key leaves keycode 0.
  std::unique_ptr<hotkey::Hotkey> NewHotkey(const std::vector<uint32_t>& mods, uint8_t key) override {
    KeyCode keycode = 0;
    core_->thread.Call([&] {
      KeySym sym = KeysymOfMacKey(key);
      if (sym != NoSymbol) keycode = Xlib().XKeysymToKeycode(core_->display.get(), sym);
    });
    return std::make_unique<X11Hotkey>(core_, keycode, StateOfCarbon(mods));
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

base::Result<std::unique_ptr<hotkey::HotkeyRegistrar>> NewRegistrar(std::string_view display) {
  auto opened = Open(display);
  if (!opened.ok()) return std::move(opened).error();
  auto core = std::make_shared<Core>();
  core->display = std::move(opened).value();
  Display* d = core->display.get();
  core->root = DefaultRootWindow(d);
  core->num_lock = NumLockMask(d);
  // Held keys then repeat as presses alone, which Handle drops.
  Xlib().XkbSetDetectableAutoRepeat(d, True, nullptr);
  // The callback holds a raw pointer, not the shared_ptr, so the thread does not keep its own Core
  // alive; the registrar's destructor stops the thread.
  Core* raw = core.get();
  if (base::Error err = core->thread.Start(d, [raw](XEvent& e) { raw->Handle(e); })) return err;
  return std::unique_ptr<hotkey::HotkeyRegistrar>(std::make_unique<X11Registrar>(std::move(core)));
}

}  // namespace talvor::x11
