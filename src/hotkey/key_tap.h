#pragma once

// The keyboard event source under the key monitors: a listen-only tap that runs on a thread of
// its own and reports key-down, key-up and flags-changed events with their macOS virtual key
// codes and event flags. Everything the monitors make of the events is this package's own code
// (native_monitor.h); only the source is the platform's.
//
// HeadlessKeyTap is the one this build ships: it starts and never reports, so the application
// runs on a machine without a keyboard tap. Tests use testing::FakeKeyTap.

#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"

namespace talvor::hotkey {

// Event types as the system numbers them, and the mask bit of each (1 << type).
inline constexpr uint64_t kEventTypeKeyDown = 10;
inline constexpr uint64_t kEventTypeKeyUp = 11;
inline constexpr uint64_t kEventTypeFlagsChanged = 12;
inline constexpr uint64_t kEventMaskKeyDown = uint64_t{1} << kEventTypeKeyDown;
inline constexpr uint64_t kEventMaskKeyUp = uint64_t{1} << kEventTypeKeyUp;
inline constexpr uint64_t kEventMaskFlagsChanged = uint64_t{1} << kEventTypeFlagsChanged;

enum class TapEventKind {
  kKeyDown,
  kKeyUp,
  kFlagsChanged,
  kDisabledByTimeout,    // the system turned the tap off: its callback was too slow
  kDisabledByUserInput,  // the system turned the tap off on the user's behalf
};

struct TapEvent {
  TapEventKind kind = TapEventKind::kKeyDown;
  uint16_t key_code = 0;  // key events only
  uint64_t flags = 0;     // the event's modifier flags
};

// A started tap.
class TapSession {
 public:
  // Stops the tap when it still runs.
  virtual ~TapSession() = default;
  // Turns a tap the system disabled back on. Safe from the tap's own callback.
  virtual void Enable() = 0;
  // Ends the tap's run loop and waits for its thread. Idempotent; never from the tap's callback.
  virtual void Stop() = 0;
};

struct TapCallbacks {
  // Once, from the tap's thread, when its set-up has finished: true when a tap runs.
  std::function<void(bool started)> ready;
  // Each event, from the tap's thread. Disabled events come whatever the mask says.
  std::function<void(TapSession& session, const TapEvent& event)> event;
};

class KeyTap {
 public:
  virtual ~KeyTap() = default;
  // Starts a tap thread for the event types in `event_mask` and returns without waiting for its
  // set-up (the ready callback tells). An error when no thread could be started.
  virtual base::Result<std::unique_ptr<TapSession>> Start(uint64_t event_mask,
                                                          TapCallbacks callbacks) = 0;
  // The modifier flags held right now.
  virtual uint64_t CurrentModifierFlags() const = 0;
};

KeyTap& HeadlessKeyTap();

}  // namespace talvor::hotkey
