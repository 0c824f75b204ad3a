#pragma once

// The records the keyboard taps write and the pollers read. Each record's tap callback runs on
// the tap's own thread and is the only writer; the pollers read the fields from another thread,
// so every shared field is atomic (relaxed is enough: each field stands alone, and the poller
// only compares it with what it saw before).

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/duration.h"
#include "hotkey/key_tap.h"

namespace talvor::hotkey {

// How long a start waits for the tap thread's set-up before it gives up.
inline constexpr base::Duration kTapStartTimeout = 2 * base::kSecond;

struct ComboMonitor {
  std::atomic<uint64_t> foreign_keydown_count{0};  // key-downs of other keys
  std::atomic<bool> key_down{false};               // the combination's key is down
  std::atomic<bool> combo_down{false};             // the key and exactly the required modifiers
  uint16_t key_code = 0;
  uint64_t required_flags = 0;
  uint64_t flag_mask = 0;  // the flags that take part in the comparison
  std::unique_ptr<TapSession> tap;
  std::atomic<bool> ready{false};  // set (release) when the tap's set-up has finished
  std::atomic<bool> started{false};
};

struct KeydownMonitor {
  std::atomic<uint64_t> keydown_count{0};  // key-downs of any key, repeats included
  std::atomic<uint64_t> last_flags{0};     // of the last flags-changed or key-down event
  std::unique_ptr<TapSession> tap;
  std::atomic<bool> ready{false};
  std::atomic<bool> started{false};
};

// The tap callbacks, applied to one event.
void ComboMonitorHandle(ComboMonitor& m, TapSession& session, const TapEvent& event);
void KeydownMonitorHandle(KeydownMonitor& m, TapSession& session, const TapEvent& event);

// Starts a tap for key-down, key-up and flags-changed events and waits (up to `timeout`) for it
// to be set up; null when the tap did not start.
std::unique_ptr<ComboMonitor> StartComboMonitor(KeyTap& tap, uint16_t key_code,
                                                uint64_t required_flags, uint64_t flag_mask,
                                                base::Duration timeout = kTapStartTimeout);
// Stops the tap and waits for its thread. Null does nothing.
void StopComboMonitor(std::unique_ptr<ComboMonitor> m);
bool ComboMonitorDown(const ComboMonitor* m);                    // false for null
uint64_t ComboMonitorForeignKeydownCount(const ComboMonitor* m);  // 0 for null

// Starts a tap for key-down and flags-changed events; its last flags start as the current ones.
std::unique_ptr<KeydownMonitor> StartKeydownMonitor(KeyTap& tap,
                                                    base::Duration timeout = kTapStartTimeout);
void StopKeydownMonitor(std::unique_ptr<KeydownMonitor> m);
uint64_t KeydownMonitorCount(const KeydownMonitor* m);  // 0 for null
// The last flags; for null the current flags.
uint64_t KeydownMonitorFlags(const KeydownMonitor* m, const KeyTap& tap);

}  // namespace talvor::hotkey
