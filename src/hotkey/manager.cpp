/*
 * Turns the user's shortcuts into action codes on one shared queue. Each press binding gets a
 * system hotkey and a forwarder thread that sends the slot's code once per key-down. Each hold
 * binding gets a key monitor and a hold forwarder that turns state changes into start and stop
 * codes. Every registration is undone by stopping its worker first (close its stop signal, then
 * join), then releasing the hotkey or monitor. The suspend count, the cancel flag and the closed
 * flag decide whether a stored binding is live; Resume and EnableCancel bring the stored values
 * back.
 */
#include "hotkey/manager.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/quote.h"
#include "config/keynames.h"
#include "hotkey/hold.h"

namespace talvor::hotkey {
namespace {

// One worker per registered press binding: every key-down gives exactly one action, waiting for
// room in the queue for as long as the stop signal stays open.
std::thread StartForwarder(base::Chan<Action> ch, base::Chan<base::Empty> keydown, Action code,
                           base::StopSignal stop) {
  // The handles are moved into the worker, so the thread holds no reference to the Manager and
  // never takes its lock.
  return std::thread([ch = std::move(ch), keydown = std::move(keydown), code,
                      stop = std::move(stop)] {
    std::optional<base::Empty> event;
    base::Select sel;
    // Wait returns the index of the case that fired, so comparing it with this index tells a stop
    // from a key-down.
    const size_t stopped = sel.Stop(stop);
    sel.Recv(keydown, event);
    // An empty event also ends the loop. Send waits for room in the queue and returns false once
    // the stop signal closes, so a full queue delays presses but never drops them.
    while (sel.Wait() != stopped && event) {
      if (!ch.Send(code, stop)) return;
    }
  });
}

// The Carbon bit of a modifier name; fn has none.
std::optional<uint32_t> ModifierNameToHotkey(std::string_view name) {
  if (name == "cmd") return config::kCmdKey;
  if (name == "ctrl") return config::kControlKey;
  if (name == "shift") return config::kShiftKey;
  if (name == "option") return config::kOptionKey;
  return std::nullopt;
}

// Looks for the exact bit in the combination's modifier list. For example, "option" against
// {[kOptionKey] 49} is true, while "fn" is always false.
bool ComboUsesModifierName(const Combo& combo, std::string_view name) {
  auto bit = ModifierNameToHotkey(name);
  if (!bit) return false;
  for (uint32_t m : combo.mods) {
    if (m == *bit) return true;
  }
  return false;
}

bool BindingUsesModifierName(const Binding& binding, std::string_view name) {
  // A bare-modifier binding is compared by its text, so a quick-capture "fn" matches a
  // push-to-talk "fn" even though fn has no bit. Empty text never matches.
  if (!binding.is_combo) return !binding.text.empty() && binding.text == name;
  return ComboUsesModifierName(binding.combo, name);
}

}  // namespace

std::string FormatCombo(const Combo& combo) {
  // The doubled braces print literal braces. For example, mods {kCmdKey, kShiftKey} with key 40
  // gives "{[256 512] 40}", and an empty combination gives "{[] 0}".
  return fmt::format("{{[{}] {}}}", fmt::join(combo.mods, " "), combo.key);
}

Manager::Manager(Platform platform) : platform_(platform) {}

Manager::~Manager() { Close(); }

base::Result<std::unique_ptr<Manager>> Manager::New(const Combo& toggle, const Combo& mode,
                                                    const Combo& cancel, const Combo& settings,
                                                    const Binding& quick_capture,
                                                    const Binding& push_to_talk,
                                                    Platform platform) {
  // Plain new is needed because the constructor is private.
  std::unique_ptr<Manager> m(new Manager(platform));
  m->toggle_.combo = toggle;
  m->mode_.combo = mode;
  m->settings_.combo = settings;
  m->cancel_.combo = cancel;
  m->quick_.binding = quick_capture;
  m->push_.binding = push_to_talk;
  {
    std::lock_guard lock(m->mu_);
    // Toggle is tried alone first. If it fails, nothing is registered yet, and dropping m runs the
    // destructor, which closes.
    if (base::Error err = m->RegisterPressLocked(m->toggle_)) return err;
  }
  // The unary plus turns each capture-less lambda into a function pointer, so the list has one
  // element type. The list order fixes which failure is reported first. Cancel is left out on
  // purpose.
  auto each = {+[](Manager& x) { return x.RegisterPressLocked(x.mode_); },
               +[](Manager& x) { return x.RegisterPressLocked(x.settings_); },
               +[](Manager& x) { return x.RegisterHoldLocked(x.quick_); },
               +[](Manager& x) { return x.RegisterHoldLocked(x.push_); }};
  for (auto reg : each) {
    base::Error err;
    {
      // The lock is scoped to each step and released before Close, because Close takes mu_ itself
      // and std::mutex is not recursive.
      std::lock_guard lock(m->mu_);
      err = reg(*m);
    }
    if (err) {
      m->Close();
      return err;
    }
  }
  base::Logf("hotkey: registered toggle={} mode={} cancel={} settings={} quick_capture={} "
             "push_to_talk={}",
             FormatCombo(toggle), FormatCombo(mode), FormatCombo(cancel), FormatCombo(settings),
             base::Quote(quick_capture.text), base::Quote(push_to_talk.text));
  return m;
}

// An empty combination counts as success with nothing registered. hk is stored only after Register
// succeeds, so a refusal leaves the slot with no hotkey and no forwarder. The error is returned
// unwrapped so each caller picks its own prefix.
base::Error Manager::RegisterHotkeyLocked(PressSlot& slot) {
  if (slot.combo.IsEmpty()) return {};
  auto hk = platform_.registrar->NewHotkey(slot.combo.mods, slot.combo.key);
  if (base::Error err = hk->Register()) return err;
  slot.hk = std::move(hk);
  Worker w;
  // The forwarder is given the worker's stop signal, so StopForwarder can end it.
  w.thread = StartForwarder(ch_, slot.hk->Keydown(), slot.code, w.stop);
  slot.forwarder = std::move(w);
  return {};
}

base::Error Manager::RegisterPressLocked(PressSlot& slot) {
  // The prefix is added around the library's error, as in "hotkey: register toggle: ...", and the
  // inner error stays reachable.
  return base::Wrap(RegisterHotkeyLocked(slot), std::string("hotkey: register ") + slot.name);
}

// The signal is closed before the join. A worker blocked in Wait or Send would otherwise never
// return, and join would hang. Resetting the optional makes a second call a no-op.
void Manager::StopForwarder(std::optional<Worker>& worker) {
  if (!worker) return;
  worker->stop.Close();
  worker->thread.join();
  worker.reset();
}

void Manager::UnregisterPressLocked(PressSlot& slot, const char* log_prefix) {
  // An unregistered slot is left alone. The forwarder is stopped before the hotkey is released.
  if (!slot.hk) return;
  StopForwarder(slot.forwarder);
  // A failed Unregister is only logged; hk is dropped anyway, so the slot counts as unregistered
  // and can be registered again.
  if (base::Error err = slot.hk->Unregister()) {
    base::Logf("{}unregister {}: {}", log_prefix, slot.name, err);
  }
  slot.hk.reset();
}

// Empty text means the hold is unbound. is_combo chooses between the combination monitor and the
// bare-modifier monitor. If the monitor fails, the wrapped error is returned and no worker is
// started.
base::Error Manager::RegisterHoldLocked(HoldSlot& slot) {
  const Binding& b = slot.binding;
  if (b.text.empty()) return {};
  const std::string prefix = std::string("hotkey: register ") + slot.name;
  HoldForwarderInputs in;
  if (b.is_combo) {
    auto mon = NewComboHoldMonitor(b.combo.mods, b.combo.key, platform_.monitors);
    if (!mon.ok()) return base::Wrap(mon.error(), prefix);
    slot.combo = std::move(*mon);
    in.states = slot.combo->StateEvents();
    in.keydowns = slot.combo->KeydownEvents();
  } else {
    auto mon = NewModifierHoldMonitor(b.text, platform_.monitors);
    if (!mon.ok()) return base::Wrap(mon.error(), prefix);
    slot.monitor = std::move(*mon);
    in.states = slot.monitor->StateEvents();
    in.keydowns = slot.monitor->KeydownEvents();
  }
  in.actions = ch_;
  in.threshold = kHoldThreshold;
  in.timers = platform_.monitors.timers;
  Worker w;
  in.stop = w.stop;
  // Push-to-talk is recognised by slot identity. Only it gets a cancel channel; quick capture's
  // forwarder gets none.
  if (&slot == &push_) {
    // A fresh one-slot channel on each registration means a cancel request left in the old channel
    // cannot reach the new watch.
    push_cancel_ = base::Chan<base::Empty>(1);
    in.cancels = push_cancel_;
    w.thread = StartPushToTalkForwarder(std::move(in));
  } else {
    w.thread = StartQuickCaptureForwarder(std::move(in));
  }
  slot.forwarder = std::move(w);
  return {};
}

// Each step tolerates a slot that was never registered. Clearing push_cancel_ makes
// CancelPendingPushToTalk skip the send.
void Manager::UnregisterHoldLocked(HoldSlot& slot) {
  StopForwarder(slot.forwarder);
  if (&slot == &push_) push_cancel_ = {};
  if (slot.monitor) slot.monitor->Close();
  if (slot.combo) slot.combo->Close();
  slot.monitor.reset();
  slot.combo.reset();
}

// This order is the order of the unregister log lines; hold slots log nothing.
void Manager::UnregisterAllLocked() {
  UnregisterPressLocked(cancel_, "hotkey: ");
  UnregisterPressLocked(toggle_, "hotkey: ");
  UnregisterPressLocked(mode_, "hotkey: ");
  UnregisterPressLocked(settings_, "hotkey: ");
  UnregisterHoldLocked(quick_);
  UnregisterHoldLocked(push_);
}

void Manager::Rebind(const Combo& toggle, const Combo& mode, const Combo& cancel,
                     const Combo& settings, const Binding& quick_capture,
                     const Binding& push_to_talk) {
  std::lock_guard lock(mu_);
  toggle_.combo = toggle;
  mode_.combo = mode;
  settings_.combo = settings;
  quick_.binding = quick_capture;
  push_.binding = push_to_talk;
  // While suspended or closed, the new values are only stored; the last Resume registers them.
  // Otherwise every slot is registered again, even an unchanged one, and each failure is logged
  // before moving on to the next slot.
  if (suspend_refs_ == 0 && !closed_) {
    for (PressSlot* slot : {&toggle_, &mode_, &settings_}) {
      UnregisterPressLocked(*slot, "hotkey: rebind: ");
      if (base::Error err = RegisterPressLocked(*slot)) {
        base::Logf("hotkey: rebind: register {}: {}", slot->name, err);
      }
    }
    for (HoldSlot* slot : {&quick_, &push_}) {
      UnregisterHoldLocked(*slot);
      if (base::Error err = RegisterHoldLocked(*slot)) {
        base::Logf("hotkey: rebind: register {}: {}", slot->name, err);
      }
    }
  }
  // A cancel hotkey registered now keeps its combination until DisableCancel.
  cancel_.combo = cancel;
}

void Manager::EnableCancel() {
  std::lock_guard lock(mu_);
  cancel_on_ = true;
  // cancel_on_ is set first, so a suspended manager registers cancel at its last Resume. The hk
  // check makes a second EnableCancel a no-op.
  if (suspend_refs_ > 0 || closed_ || cancel_.hk || cancel_.combo.IsEmpty()) return;
  if (base::Error err = RegisterHotkeyLocked(cancel_)) {
    base::Logf("hotkey: register cancel: {}", err);
  }
}

void Manager::DisableCancel() {
  std::lock_guard lock(mu_);
  cancel_on_ = false;
  // Does nothing when cancel was never registered.
  UnregisterPressLocked(cancel_, "hotkey: ");
}

void Manager::CancelPendingPushToTalk() {
  std::lock_guard lock(mu_);
  // TrySend never blocks, so a request is dropped when the single slot is already full. The
  // channel is empty while push-to-talk is not watched.
  if (push_cancel_) push_cancel_.TrySend(base::Empty{});
}

std::string Manager::PushToTalkModifierLocked() const {
  // A combination binding yields an empty name, and so does an unbound one.
  return push_.binding.is_combo ? std::string() : push_.binding.text;
}

// For example, push "option" with toggle {[kOptionKey] 49} finds the bit and returns true. Start
// and stop codes fall to the default case and return false.
bool Manager::ActionUsesPushToTalkModifier(Action action) {
  std::lock_guard lock(mu_);
  const std::string name = PushToTalkModifierLocked();
  if (name.empty()) return false;
  switch (action) {
    case ActionToggle: return ComboUsesModifierName(toggle_.combo, name);
    case ActionCancel: return ComboUsesModifierName(cancel_.combo, name);
    case ActionMode: return ComboUsesModifierName(mode_.combo, name);
    case ActionSettings: return ComboUsesModifierName(settings_.combo, name);
    case ActionQuickCapture: return BindingUsesModifierName(quick_.binding, name);
    default: return false;
  }
}

void Manager::Suspend() {
  std::lock_guard lock(mu_);
  // Only the step from zero to one unregisters; later calls only count. cancel_on_ is kept, so
  // Resume can register cancel again.
  if (++suspend_refs_ == 1) UnregisterAllLocked();
}

void Manager::Resume() {
  std::lock_guard lock(mu_);
  // At zero the call returns without going negative. The count is decremented before the closed
  // check, so a closed manager still tracks its count.
  if (suspend_refs_ == 0) return;
  if (--suspend_refs_ > 0 || closed_) return;
  for (PressSlot* slot : {&toggle_, &mode_, &settings_}) {
    if (base::Error err = RegisterPressLocked(*slot)) {
      base::Logf("hotkey: resume: register {}: {}", slot->name, err);
    }
  }
  for (HoldSlot* slot : {&quick_, &push_}) {
    if (base::Error err = RegisterHoldLocked(*slot)) {
      base::Logf("hotkey: resume: register {}: {}", slot->name, err);
    }
  }
  // Cancel is registered last and unwrapped, so its log reads "hotkey: resume: register cancel:
  // ..." with no inner prefix.
  if (cancel_on_ && !cancel_.combo.IsEmpty()) {
    if (base::Error err = RegisterHotkeyLocked(cancel_)) {
      base::Logf("hotkey: resume: register cancel: {}", err);
    }
  }
}

void Manager::Close() {
  std::lock_guard lock(mu_);
  cancel_on_ = false;
  UnregisterAllLocked();
  // Set after unregistering; Rebind, EnableCancel and Resume check it. A second Close finds every
  // slot empty. The action queue is not closed.
  closed_ = true;
}

}  // namespace talvor::hotkey
