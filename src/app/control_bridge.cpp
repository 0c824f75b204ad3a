/*
 * Both bridges hand a request to the event loop over a channel and block the service's worker
 * until the answer arrives. Each wait is bounded by a Deadline on the injected timers. A dictation
 * request also carries a claim: when the reply deadline passes, the bridge abandons the request
 * and reports unavailable, unless the loop claimed it first, in which case the bridge keeps
 * waiting without a limit. The mode bridge carries no claim and gives up at its reply deadline.
 */
#include "app/control_bridge.h"

#include "runtimecontrol/errors.h"

namespace talvor::app {
namespace {

// A signal that closes after `d` on `timers`; the timer is stopped with the deadline.
class Deadline {
 public:
  // signal_ is declared before timer_, so it is already constructed when the callback captures its
  // copy.
  Deadline(base::TimerFactory& timers, base::Duration d)
      : timer_(timers.AfterFunc(d, [signal = signal_] { signal.Close(); })) {}
  ~Deadline() { timer_->Stop(); }
  const base::StopSignal& signal() const { return signal_; }

 private:
  base::StopSignal signal_;
  std::unique_ptr<base::Timer> timer_;
};

}  // namespace

ui::DictationControlFunc DictationControlBridge(base::Chan<dictationControlRequest> queue,
                                                base::TimerFactory& timers) {
  return [queue, &timers](const runtimecontrol::DictationRequest& request)
             -> base::Result<runtimecontrol::DictationStatus> {
    dictationControlRequest msg{request, {}};
    // The reply and claim handles are copied out before msg is moved into the queue.
    const ReplySlot<dictationControlResult> reply = msg.reply;
    const std::shared_ptr<ControlClaim> claim = msg.claim;
    {
      Deadline offer(timers, kControlOfferTimeout);
      if (!queue.Send(std::move(msg), offer.signal())) return runtimecontrol::kErrControlUnavailable;
    }
    std::optional<dictationControlResult> answer;
    {
      Deadline wait(timers, kControlReplyTimeout);
      answer = reply.Wait(wait.signal());
    }
    if (!answer) {
      if (claim->Abandon()) return runtimecontrol::kErrControlUnavailable;
      answer = reply.Wait(base::StopSignal{});  // claimed: the answer always comes
    }
    if (answer->err) return answer->err;
    return answer->status;
  };
}

ui::ModeControlFunc ModeControlBridge(base::Chan<modeControlRequest> queue, base::TimerFactory& timers) {
  return [queue, &timers](std::string_view mode_ref) -> base::Result<runtimecontrol::ModeStatus> {
    modeControlRequest msg{std::string(mode_ref), {}};
    const ReplySlot<modeControlResult> reply = msg.reply;
    {
      Deadline offer(timers, kControlOfferTimeout);
      if (!queue.Send(std::move(msg), offer.signal())) return runtimecontrol::kErrControlUnavailable;
    }
    Deadline wait(timers, kControlReplyTimeout);
    std::optional<modeControlResult> answer = reply.Wait(wait.signal());
    if (!answer) return runtimecontrol::kErrControlUnavailable;
    if (answer->err) return answer->err;
    return answer->status;
  };
}

}  // namespace talvor::app
