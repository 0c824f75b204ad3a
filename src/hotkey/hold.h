#pragma once

// Hold gestures: a hold of the bound key that lasts the threshold (180 ms) with no other key or
// modifier joining it sends a start code; releasing it afterwards sends the stop code. Another
// key, another modifier or a cancel request before the threshold spoils the hold until release.
//
// The rules are one pure transition function; the forwarder worker only waits on its inputs,
// feeds them to it and carries out what it answers.

#include <thread>

#include "base/chan.h"
#include "base/duration.h"
#include "base/timer.h"
#include "hotkey/action.h"
#include "hotkey/monitor.h"

namespace talvor::hotkey {

inline constexpr base::Duration kHoldThreshold = 180 * base::kMillisecond;

// The hold timer runs exactly while the phase is kPending.
enum class HoldPhase {
  kIdle,     // nothing held, or a release was seen
  kPending,  // held and not spoiled; the start code is due when the timer expires
  kSpoiled,  // spoiled before the threshold; everything is ignored until release
  kActive,   // the start code was sent; the stop code is due at release
};

enum class HoldInput {
  kHeld,          // state event: down, not blocked
  kHeldBlocked,   // state event: down and blocked
  kRelease,       // state event: not down, whatever blocked says
  kKeydown,       // another key went down
  kCancel,        // a cancel request (push-to-talk)
  kTimerExpired,  // the hold lasted the threshold
};

enum class HoldSend { kNothing, kStart, kStop };

struct HoldStep {
  HoldPhase next;
  HoldSend send;
  bool operator==(const HoldStep&) const = default;
};

HoldInput HoldInputOf(const ModifierHoldState& state);
HoldStep HoldTransition(HoldPhase phase, HoldInput input);

struct HoldForwarderInputs {
  base::Chan<Action> actions;
  base::Chan<ModifierHoldState> states;
  base::Chan<base::Empty> keydowns;
  base::Chan<base::Empty> cancels;  // nil: no cancel requests
  base::Duration threshold = kHoldThreshold;
  base::StopSignal stop;
  base::TimerFactory* timers = &base::SystemTimers();
};

// Both start a worker and return at once. It ends when the stop signal closes or the state
// queue ends, without sending anything more; a start code whose stop code is still due is left
// without it. Sending waits while the action queue is full, for as long as the stop signal
// stays open. The returned thread must be joined after the stop signal is closed.
std::thread StartQuickCaptureForwarder(HoldForwarderInputs in);  // codes 5 and 6
std::thread StartPushToTalkForwarder(HoldForwarderInputs in);    // codes 7 and 8

}  // namespace talvor::hotkey
