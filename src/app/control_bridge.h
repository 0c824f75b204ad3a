#pragma once

// The bridges that carry a control request from the settings service's request worker into the
// event loop and its answer back. A bridge offers the request for at most 2 s and waits at most
// 10 s for the answer; the loop answers into a one-slot reply, so it never waits on a bridge
// that has gone. A dictation request the loop has claimed is always waited for (a start may
// reload the model), and one the bridge gave up on is never served.

#include "app/event_loop.h"
#include "base/chan.h"
#include "base/duration.h"
#include "base/timer.h"
#include "ui/settings_server.h"

namespace talvor::app {

inline constexpr base::Duration kControlOfferTimeout = base::kSecond * 2;
inline constexpr base::Duration kControlReplyTimeout = base::kSecond * 10;

ui::DictationControlFunc DictationControlBridge(base::Chan<dictationControlRequest> queue,
                                                base::TimerFactory& timers = base::SystemTimers());
ui::ModeControlFunc ModeControlBridge(base::Chan<modeControlRequest> queue,
                                      base::TimerFactory& timers = base::SystemTimers());

}  // namespace talvor::app
