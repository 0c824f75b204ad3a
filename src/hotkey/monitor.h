#pragma once

// Hold monitors: a keyboard tap record (native_monitor.h) read every 15 ms by a poller, which
// turns its changes into events on two 8-slot queues for the hold forwarder (hold.h). The
// combination monitor watches a key with exactly its modifiers; the modifier monitor watches one
// bare modifier ("fn", "cmd", "ctrl", "shift", "option") and counts every key-down.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/chan.h"
#include "base/duration.h"
#include "base/result.h"
#include "base/ticker.h"
#include "base/timer.h"
#include "hotkey/key_tap.h"
#include "hotkey/native_monitor.h"

namespace talvor::hotkey {

inline constexpr base::Duration kPollInterval = 15 * base::kMillisecond;
inline constexpr size_t kMonitorQueueSlots = 8;

// What a monitor and the forwarders run on. The defaults are this build's.
struct MonitorEnv {
  KeyTap* tap = &HeadlessKeyTap();
  base::TimerFactory* timers = &base::SystemTimers();
  base::Duration start_timeout = kTapStartTimeout;
};

// The state event: the bound modifier or combination is held (`down`), and another of the five
// modifiers is held with a bound bare modifier (`blocked`; never for a combination).
struct ModifierHoldState {
  bool down = false;
  bool blocked = false;
  bool operator==(const ModifierHoldState&) const = default;
};

class HoldMonitor {
 public:
  HoldMonitor(const HoldMonitor&) = delete;
  HoldMonitor& operator=(const HoldMonitor&) = delete;
  virtual ~HoldMonitor() = default;

  // Closed once the monitor is closed.
  const base::Chan<ModifierHoldState>& StateEvents() const { return state_events_; }
  const base::Chan<base::Empty>& KeydownEvents() const { return keydown_events_; }

  // Stops the poller, waits for it, then stops the tap. Runs once; later calls, from any thread,
  // wait for the first to finish and do nothing.
  void Close();

 protected:
  explicit HoldMonitor(const MonitorEnv& env);

  // One poll: offers the state when it differs from the last seen one, then one key-down event
  // when the count moved, neither waiting. False once the monitor is closing.
  bool Poll(const ModifierHoldState& now, ModifierHoldState& last, uint64_t count,
            uint64_t& last_count);

  // Starts the poller, which calls `step` on every tick until it returns false or the monitor
  // is closed.
  void StartPoller(std::function<bool()> step);
  virtual void StopNative() = 0;

  const MonitorEnv env_;

 private:
  base::Chan<ModifierHoldState> state_events_{kMonitorQueueSlots};
  base::Chan<base::Empty> keydown_events_{kMonitorQueueSlots};
  base::StopSignal stop_;
  base::StopSignal done_;
  std::once_flag once_;
  std::thread poller_;
};

class ComboHoldMonitor final : public HoldMonitor {
 public:
  ~ComboHoldMonitor() override { Close(); }

 private:
  friend base::Result<std::unique_ptr<ComboHoldMonitor>> NewComboHoldMonitor(
      const std::vector<uint32_t>&, uint8_t, const MonitorEnv&);
  ComboHoldMonitor(const MonitorEnv& env, std::unique_ptr<ComboMonitor> handle);
  void StopNative() override { StopComboMonitor(std::move(handle_)); }

  std::unique_ptr<ComboMonitor> handle_;
};

class ModifierHoldMonitor final : public HoldMonitor {
 public:
  ~ModifierHoldMonitor() override { Close(); }
  const std::string& modifier() const { return modifier_; }

 private:
  friend base::Result<std::unique_ptr<ModifierHoldMonitor>> NewModifierHoldMonitor(
      std::string_view, const MonitorEnv&);
  ModifierHoldMonitor(const MonitorEnv& env, std::string modifier, uint64_t bit,
                      std::unique_ptr<KeydownMonitor> handle);
  void StopNative() override { StopKeydownMonitor(std::move(keydown_handle_)); }

  std::string modifier_;
  std::unique_ptr<KeydownMonitor> keydown_handle_;
};

// A running combination monitor for Carbon modifier bits and a key code, or "unsupported combo
// modifier %v" / "unable to start global key monitor for held combo".
base::Result<std::unique_ptr<ComboHoldMonitor>> NewComboHoldMonitor(
    const std::vector<uint32_t>& mods, uint8_t key, const MonitorEnv& env = {});

// A running modifier monitor, or "unsupported modifier hotkey %q" (before any tap starts) /
// "unable to start global key monitor for push-to-talk".
base::Result<std::unique_ptr<ModifierHoldMonitor>> NewModifierHoldMonitor(
    std::string_view modifier, const MonitorEnv& env = {});

}  // namespace talvor::hotkey
