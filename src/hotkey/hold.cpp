/*
 * Implements the hold gesture. HoldInputOf and HoldTransition turn each event into the next phase
 * and a code to send. RunHoldForwarder runs on its own thread and selects over the stop signal and
 * the cancel, key-down, state and timer channels. It feeds each event to the transition and arms
 * or stops the threshold timer around the pending phase. The two starters differ only in their
 * codes and in whether cancel requests are kept.
 */
#include "hotkey/hold.h"

#include <memory>
#include <optional>

namespace talvor::hotkey {

HoldInput HoldInputOf(const ModifierHoldState& state) {
  // A release wins over blocked, so a release always ends the hold.
  if (!state.down) return HoldInput::kRelease;
  return state.blocked ? HoldInput::kHeldBlocked : HoldInput::kHeld;
}

HoldStep HoldTransition(HoldPhase phase, HoldInput input) {
  using P = HoldPhase;
  using I = HoldInput;
  switch (phase) {
    case P::kIdle:
      if (input == I::kHeld) return {P::kPending, HoldSend::kNothing};
      return {P::kIdle, HoldSend::kNothing};
    case P::kPending:
      switch (input) {
        case I::kHeld: return {P::kPending, HoldSend::kNothing};
        case I::kHeldBlocked:
        case I::kKeydown:
        case I::kCancel: return {P::kSpoiled, HoldSend::kNothing};
        case I::kRelease: return {P::kIdle, HoldSend::kNothing};
        case I::kTimerExpired: return {P::kActive, HoldSend::kStart};
      }
      break;
    case P::kSpoiled:
      if (input == I::kRelease) return {P::kIdle, HoldSend::kNothing};
      return {P::kSpoiled, HoldSend::kNothing};
    case P::kActive:
      if (input == I::kRelease) return {P::kIdle, HoldSend::kStop};
      return {P::kActive, HoldSend::kNothing};
  }
  // Only reached for a value outside the enums; the phase is kept and nothing is sent.
  return {phase, HoldSend::kNothing};
}

namespace {

void RunHoldForwarder(HoldForwarderInputs in, Action start_code, Action stop_code) {
  HoldPhase phase = HoldPhase::kIdle;
  base::Chan<base::Empty> keydowns = in.keydowns;
  base::Chan<base::Empty> cancels = in.cancels;
  // A fresh channel per arming: a stopped timer that fired all the same fires into a channel
  // nobody waits on any more.
  base::Chan<base::Empty> expired;
  std::unique_ptr<base::Timer> timer;
  // Drops the timer and its channel together, so a tick already queued for an old hold is never
  // read as the expiry of a later one.
  auto stop_timer = [&] {
    if (timer) timer->Stop();
    timer.reset();
    expired = {};
  };

  for (;;) {
    std::optional<ModifierHoldState> state;
    std::optional<base::Empty> keydown, cancel, tick;
    base::Select sel;
    const size_t stop_case = sel.Stop(in.stop);
    const size_t cancel_case = sel.Recv(cancels, cancel);
    const size_t keydown_case = sel.Recv(keydowns, keydown);
    const size_t state_case = sel.Recv(in.states, state);
    // While no timer is armed, expired is a default channel and is never chosen, as with the
    // dropped key-down and cancel channels.
    sel.Recv(expired, tick);
    const size_t chosen = sel.Wait();

    HoldInput input;
    if (chosen == stop_case) {
      break;
    } else if (chosen == state_case) {
      if (!state) break;  // the monitor closed
      input = HoldInputOf(*state);
    } else if (chosen == keydown_case) {
      if (!keydown) {
        keydowns = {};  // ended: spoiling is left to the state events and cancel requests
        continue;
      }
      input = HoldInput::kKeydown;
    } else if (chosen == cancel_case) {
      if (!cancel) {
        // A closed channel is dropped so it is not chosen again; quick capture starts with a
        // default one.
        cancels = {};
        continue;
      }
      input = HoldInput::kCancel;
    } else {
      input = HoldInput::kTimerExpired;
    }

    const HoldStep step = HoldTransition(phase, input);
    // Leaving pending for any reason (release, spoil or expiry) stops the timer.
    if (phase == HoldPhase::kPending && step.next != HoldPhase::kPending) stop_timer();
    // The callback only tries a send into a one-slot channel, so a second fire never blocks the
    // timer's thread.
    if (phase != HoldPhase::kPending && step.next == HoldPhase::kPending) {
      base::Chan<base::Empty> c(1);
      expired = c;
      timer = in.timers->AfterFunc(in.threshold, [c] { c.TrySend(base::Empty{}); });
    }
    phase = step.next;
    if (step.send != HoldSend::kNothing) {
      const Action code = step.send == HoldSend::kStart ? start_code : stop_code;
      // The send waits for room but gives up once the stop signal closes, and the worker then ends
      // without the matching stop code.
      if (!in.actions.Send(code, in.stop)) break;
    }
  }
  // Every exit drops a timer that is still armed.
  stop_timer();
}

}  // namespace

std::thread StartQuickCaptureForwarder(HoldForwarderInputs in) {
  // Quick capture ignores cancel requests, whatever the caller passed.
  in.cancels = {};
  return std::thread(RunHoldForwarder, std::move(in), ActionQuickCaptureStart,
                     ActionQuickCaptureStop);
}

std::thread StartPushToTalkForwarder(HoldForwarderInputs in) {
  return std::thread(RunHoldForwarder, std::move(in), ActionPushToTalkStart, ActionPushToTalkStop);
}

}  // namespace talvor::hotkey
