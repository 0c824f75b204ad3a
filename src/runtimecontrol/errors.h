#pragma once

// The control channel's fixed errors, compared by identity (base::Is).

#include "base/error.h"

namespace talvor::runtimecontrol {

// Nothing can serve the request: no control function, no answer in time, no transcriber, or
// (in clients) no service to reach.
extern const base::Error kErrControlUnavailable;         // "runtime control unavailable"
extern const base::Error kErrDictationAlreadyRecording;  // "dictation is already recording"
extern const base::Error kErrDictationStillProcessing;   // "dictation is still processing"
extern const base::Error kErrDictationNotRecording;      // "dictation is not recording"

}  // namespace talvor::runtimecontrol
