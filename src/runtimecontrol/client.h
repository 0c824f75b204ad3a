#pragma once

// The command line's clients of a running application's control routes. Each call loads the
// endpoint file from the data directory, sends one request with the control token and decodes
// the answer. The token only ever goes to a loopback endpoint: any other URL in the file fails
// before a connection is made.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "runtimecontrol/records.h"

namespace talvor::runtimecontrol {

// An endpoint URL other than http://127.0.0.1:<port> or http://localhost:<port>.
extern const base::Error kErrEndpointNotLoopback;  // "runtime control endpoint is not a loopback address"

// A non-200 answer of the dictation routes; its text is the message, or "request failed with
// status <n>" when the message is blank.
struct dictationRequestError {
  int status = 0;
  std::string message;  // the trimmed body

  std::string Text() const;
};

// What the mode and clean-up getters answer; `responded` is false when no application runs.
struct RuntimeModeStatus {
  std::string mode_id;
  std::string mode_name;
  bool responded = false;
};

struct RuntimeCleanupState {
  bool enabled = false;
  bool responded = false;
};

// GET and POST /runtime/dictation, 30 s each (longer than the application's bridge holds a
// request, so the bridge's answer always arrives first).
base::Result<DictationStatus> getDictationStatus(std::string_view dir);
base::Result<DictationStatus> callDictationControl(std::string_view dir, std::string_view action,
                                                   std::string_view mode_ref, std::string_view llm_mode,
                                                   std::string_view capture_mode);

// GET and POST /runtime/mode and /runtime/cleanup, 5 s each. The getters answer "not
// responded" without an error when no application runs or none answers.
base::Result<RuntimeModeStatus> getRuntimeModeStatus(std::string_view dir);
base::Result<ModeStatus> callModeControl(std::string_view dir, std::string_view mode_ref);
base::Result<RuntimeCleanupState> getRuntimeCleanupState(std::string_view dir);
base::Result<bool> callCleanupControl(std::string_view dir, bool enabled);

// The mode and clean-up clients' error for a non-200 answer: the trimmed body, or "request
// failed with status <n>" when it is blank.
base::Error cleanupControlError(int status, std::string_view body);

// True when the error is, or wraps, a file-not-found error or kErrControlUnavailable: no
// application is running.
bool runtimeControlUnavailable(const base::Error& err);

// Whether the URL is a loopback control endpoint (trailing "/" allowed, nothing else after the
// port).
bool IsLoopbackEndpoint(std::string_view url);

}  // namespace talvor::runtimecontrol
