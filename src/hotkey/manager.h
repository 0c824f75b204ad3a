#pragma once

// The hotkey manager: turns the user's global shortcuts into action codes on one queue, read by
// the runtime's event loop. Four press bindings (toggle, cancel, mode, settings) are registered
// with the system's hotkey service; two hold bindings (quick capture, push-to-talk) are watched
// by key monitors and read as hold gestures. The cancel binding is registered only while the
// runtime wants it (a recording runs).
//
// One lock guards the manager; every public operation holds it for its whole run. Forwarder
// workers hold only channel and signal handles and never take the lock, so an operation may
// stop and join them while holding it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/chan.h"
#include "base/result.h"
#include "config/hotkeys.h"
#include "hotkey/action.h"
#include "hotkey/monitor.h"
#include "hotkey/registrar.h"

namespace talvor::hotkey {

using Combo = config::Combo;
using Binding = config::HoldBinding;

inline constexpr size_t kActionSlots = 8;

// What the manager runs on. The defaults are this build's.
struct Platform {
  HotkeyRegistrar* registrar = &HeadlessRegistrar();
  MonitorEnv monitors;  // its timers also time the hold gestures
};

// A combination as Go's %v prints the record: {[256 512] 40}; unset is {[] 0}.
std::string FormatCombo(const Combo& combo);

class Manager {
 public:
  // Registers every binding but cancel, which is only stored. The first failure undoes what was
  // registered and is returned: "hotkey: register toggle: ...", "... mode", "... settings",
  // "... quick-capture", "... push-to-talk".
  static base::Result<std::unique_ptr<Manager>> New(const Combo& toggle, const Combo& mode,
                                                    const Combo& cancel, const Combo& settings,
                                                    const Binding& quick_capture,
                                                    const Binding& push_to_talk,
                                                    Platform platform = {});
  // Closes.
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The action queue; never closed. Its one reader is the event loop.
  const base::Chan<Action>& C() const { return ch_; }

  // Stores the bindings and, unless suspended, registers every one again (failures are logged).
  // A registered cancel hotkey keeps its old combination until DisableCancel.
  void Rebind(const Combo& toggle, const Combo& mode, const Combo& cancel, const Combo& settings,
              const Binding& quick_capture, const Binding& push_to_talk);

  void EnableCancel();
  void DisableCancel();
  // Spoils a push-to-talk hold that has not reached its threshold yet. Never waits.
  void CancelPendingPushToTalk();
  // Whether the shortcut of `action` holds the bare push-to-talk modifier.
  bool ActionUsesPushToTalkModifier(Action action);

  // Counted: the first Suspend unregisters everything, the Resume that brings the count back to
  // zero registers it all again from the stored bindings.
  void Suspend();
  void Resume();

  // Unregisters everything and stops every worker. The manager stays closed: later calls keep
  // their counts and stored values but register nothing.
  void Close();

 private:
  struct Worker {
    base::StopSignal stop;
    std::thread thread;
  };
  struct PressSlot {
    const char* name;
    Action code;
    Combo combo;
    std::unique_ptr<Hotkey> hk;
    std::optional<Worker> forwarder;
  };
  struct HoldSlot {
    const char* name;
    Binding binding;
    std::unique_ptr<ModifierHoldMonitor> monitor;  // a bare modifier
    std::unique_ptr<ComboHoldMonitor> combo;       // a combination
    std::optional<Worker> forwarder;
  };

  explicit Manager(Platform platform);

  base::Error RegisterPressLocked(PressSlot& slot);
  // The library's error, unwrapped.
  base::Error RegisterHotkeyLocked(PressSlot& slot);
  void UnregisterPressLocked(PressSlot& slot, const char* log_prefix);
  base::Error RegisterHoldLocked(HoldSlot& slot);
  void UnregisterHoldLocked(HoldSlot& slot);
  void UnregisterAllLocked();
  static void StopForwarder(std::optional<Worker>& worker);

  std::string PushToTalkModifierLocked() const;

  const Platform platform_;
  const base::Chan<Action> ch_{kActionSlots};
  std::mutex mu_;
  PressSlot toggle_{"toggle", ActionToggle, {}, nullptr, std::nullopt};
  PressSlot mode_{"mode", ActionMode, {}, nullptr, std::nullopt};
  PressSlot settings_{"settings", ActionSettings, {}, nullptr, std::nullopt};
  PressSlot cancel_{"cancel", ActionCancel, {}, nullptr, std::nullopt};
  HoldSlot quick_{"quick-capture", {}, nullptr, nullptr, std::nullopt};
  HoldSlot push_{"push-to-talk", {}, nullptr, nullptr, std::nullopt};
  base::Chan<base::Empty> push_cancel_;  // nil while push-to-talk is not watched
  bool cancel_on_ = false;
  int64_t suspend_refs_ = 0;
  bool closed_ = false;
};

}  // namespace talvor::hotkey
