#pragma once

// runEventLoop: the one worker that owns the current dictation. Hotkey actions, the menu's
// toggle items, mode choices, reloads of the mode list and control requests all arrive on
// queues of their own and are served one at a time, each to completion; the slow parts of a
// dictation run on workers of their own. The capturer's state is the one record of where a
// dictation stands: the loop keeps no phase of its own.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dictation_flow.h"
#include "app/reply_slot.h"
#include "base/chan.h"
#include "base/error.h"
#include "base/stop_signal.h"
#include "hotkey/action.h"
#include "runtimecontrol/records.h"

namespace talvor::app {

inline constexpr std::string_view kReadyLine =
    "ready — ⌥Space to record, Esc to cancel, ⌥⇧K to change mode";
// How long the HUD shows a cancelled recording.
inline constexpr base::Duration kCancelledDisplay = base::kMillisecond * 650;

struct dictationControlResult {
  runtimecontrol::DictationStatus status;
  base::Error err;
};
// Decides, with one atomic exchange on each side, whether the loop serves a control request or
// its bridge gives up on it: a request the asker has already been told is unavailable must never
// start a recording later.
class ControlClaim {
 public:
  // The loop: true when the request is still wanted (and now belongs to the loop).
  bool Claim() { return state_.exchange(kClaimed) == kPending; }
  // The bridge: true when the loop had not claimed it, which it then never will.
  bool Abandon() { return state_.exchange(kAbandoned) == kPending; }

 private:
  enum : int { kPending, kClaimed, kAbandoned };
  std::atomic<int> state_{kPending};
};

struct dictationControlRequest {
  runtimecontrol::DictationRequest request;
  ReplySlot<dictationControlResult> reply;
  std::shared_ptr<ControlClaim> claim = std::make_shared<ControlClaim>();
};

struct modeControlResult {
  runtimecontrol::ModeStatus status;
  base::Error err;
};
struct modeControlRequest {
  std::string modeRef;
  ReplySlot<modeControlResult> reply;
};

// The loop's inputs. The loop only receives; the senders create the queues.
struct LoopInputs {
  base::Chan<hotkey::Action> actions;               // the hotkey manager's queue, 8 slots
  base::Chan<base::Empty> toggles;                  // 1 slot, sent without waiting
  base::Chan<base::Empty> quick_captures;           // 1 slot, sent without waiting
  base::Chan<dictationControlRequest> dictation;    // 4 slots
  base::Chan<modeControlRequest> mode;              // 4 slots
  base::Chan<std::string> selections;               // 4 slots; "" asks for a mode reload
  // Closed when the application quits: the loop ends, its dictation's workers run on.
  base::StopSignal stop;

  // Queues of the designed sizes around the hotkey manager's action queue.
  static LoopInputs WithActions(base::Chan<hotkey::Action> actions);
};

// Local to the loop: which hold started the current recording.
struct LoopFlags {
  bool push_to_talk = false;
  bool quick_hold = false;
  bool operator==(const LoopFlags&) const = default;
};

// Runs until the hotkey action, toggle or quick-capture queue is closed.
void runEventLoop(const DictationDeps& deps, const LoopInputs& inputs);

// One toggle step by the capturer's state; a recording is stopped whatever it was started as.
void handleToggle(const DictationDeps& deps, bool cleanup_flag);
void handleQuickCaptureToggle(const DictationDeps& deps, bool cleanup_flag);

// One hotkey action with the loop's flags.
void handleAction(const DictationDeps& deps, hotkey::Action action, LoopFlags& flags);

// Discards a running recording and tells the user.
void handleCancel(const DictationDeps& deps);

// Selects the next mode the model can serve.
void handleNextMode(const DictationDeps& deps);

// The indexes next mode tries, in order: the modes after the effective one (index 0 stands in
// when it is not listed), wrapping at the end, the current mode itself last.
std::vector<std::size_t> nextModeCandidates(const std::vector<mode::Mode>& list,
                                            std::string_view effective_id);

// One dictation control request; the status is read after the action.
std::pair<runtimecontrol::DictationStatus, base::Error> handleDictationControl(
    const DictationDeps& deps, const runtimecontrol::DictationRequest& req, bool cleanup_flag);

modeControlResult handleModeControl(const DictationDeps& deps, const std::string& mode_ref);

// A mode chosen in the menu, or "" for a reload of the configured modes.
void handleModeSelection(const DictationDeps& deps, const std::string& selection);

// Records the manual mode and the clean-up flag in state.json on a worker of its own.
void persistState(const DictationDeps& deps);

// The capturer's state as the control API reports it.
runtimecontrol::DictationStatus dictationStatus(const DictationDeps& deps);

}  // namespace talvor::app
