#include "runtimecontrol/errors.h"

namespace talvor::runtimecontrol {

const base::Error kErrControlUnavailable = base::NewError("runtime control unavailable");
const base::Error kErrDictationAlreadyRecording = base::NewError("dictation is already recording");
const base::Error kErrDictationStillProcessing = base::NewError("dictation is still processing");
const base::Error kErrDictationNotRecording = base::NewError("dictation is not recording");

}  // namespace talvor::runtimecontrol
