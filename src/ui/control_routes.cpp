/*
 * Handles the /runtime/ routes by turning each request into a call on a runtime callback from
 * SettingsServer::callbacks() and writing the result as JSON. Each handler first checks that its
 * callback is installed and answers 503 otherwise, before any body is decoded.
 * writeDictationControlError maps dictation errors to status codes, mode errors always answer 400,
 * and clean-up setter errors answer 500.
 */
#include "ui/control_routes.h"

#include "base/log.h"
#include "base/strings.h"
#include "runtimecontrol/errors.h"
#include "runtimecontrol/modes.h"
#include "runtimecontrol/records.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

// A control route whose callback is missing answers before reading any body.
void WriteUnavailable(localapi::Response& w) {
  localapi::WriteError(w, 503, runtimecontrol::kErrControlUnavailable.message());
}

// The reader captures out by reference, so the record must outlive the decodeJSON call it is
// passed to.
template <class Record>
localapi::JSONTarget RecordTarget(std::string_view type_name, Record& out) {
  return {type_name, [&out](base::json::ObjectReader& r) { runtimecontrol::Read(r, out); }};
}

}  // namespace

void writeDictationControlError(localapi::Response& w, const base::Error& err) {
  int status = 500;
  // base::Is matches wrapped errors too: an unavailable error wrapped with a prefix still gives
  // 503, with the full wrapped message.
  if (base::Is(err, runtimecontrol::kErrControlUnavailable)) {
    status = 503;
  } else if (base::Is(err, runtimecontrol::kErrDictationStillProcessing) ||
             base::Is(err, runtimecontrol::kErrDictationAlreadyRecording) ||
             base::Is(err, runtimecontrol::kErrDictationNotRecording)) {
    status = 409;
  }
  localapi::WriteError(w, status, err.message());
}

void handleGetRuntimeDictation(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->dictation) return WriteUnavailable(w);
  runtimecontrol::DictationRequest req;
  // No body is read. The same callback is asked with the status action.
  req.action = "status";
  auto status = cb->dictation(req);
  if (!status.ok()) return writeDictationControlError(w, status.error());
  localapi::WriteJSON(w, runtimecontrol::ToJSON(*status));
}

void handlePostRuntimeDictation(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->dictation) return WriteUnavailable(w);
  runtimecontrol::DictationRequest req;
  if (!s.decodeJSON(w, r, RecordTarget(runtimecontrol::kDictationRequestType, req))) return;
  // Compared exactly, so "Start", " start" and "status" are all refused.
  if (req.action != "start" && req.action != "stop") {
    return localapi::WriteError(w, 400, "invalid action");
  }
  // The parsed and normalized values are only checked, then dropped. req keeps the sent text, so "
  // Quick_Capture " reaches the runtime unchanged.
  if (auto llm = runtimecontrol::ParseLLMMode(req.llm_mode); !llm.ok()) {
    return localapi::WriteError(w, 400, llm.error().message());
  }
  if (auto capture = runtimecontrol::NormalizeCaptureMode(req.capture_mode); !capture.ok()) {
    return localapi::WriteError(w, 400, capture.error().message());
  }
  // Handed on as sent: the runtime reads the words the same way.
  auto status = cb->dictation(req);
  if (!status.ok()) return writeDictationControlError(w, status.error());
  localapi::WriteJSON(w, runtimecontrol::ToJSON(*status));
}

void handleGetRuntimeMode(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->mode) return WriteUnavailable(w);
  auto status = cb->mode("");
  if (!status.ok()) return localapi::WriteError(w, 400, status.error().message());
  localapi::WriteJSON(w, runtimecontrol::ToJSON(*status));
}

void handlePostRuntimeMode(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->mode) return WriteUnavailable(w);
  runtimecontrol::ModeRequest req;
  if (!s.decodeJSON(w, r, RecordTarget(runtimecontrol::kModeRequestType, req))) return;
  // Only the trimmed view is passed on, so " notes " arrives as "notes"; callback errors answer
  // 400, not 503.
  const std::string_view ref = base::TrimSpace(req.mode_ref);
  if (ref.empty()) return localapi::WriteError(w, 400, "mode_ref is required");
  auto status = cb->mode(ref);
  if (!status.ok()) return localapi::WriteError(w, 400, status.error().message());
  localapi::WriteJSON(w, runtimecontrol::ToJSON(*status));
}

void handleGetRuntimeCleanup(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->cleanup_get) return WriteUnavailable(w);
  localapi::WriteJSON(w, runtimecontrol::ToJSON(runtimecontrol::CleanupStatus{cb->cleanup_get()}));
}

void handlePostRuntimeCleanup(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  const auto cb = s.callbacks();
  if (!cb->cleanup_set) return WriteUnavailable(w);
  runtimecontrol::CleanupRequest req;
  if (!s.decodeJSON(w, r, RecordTarget(runtimecontrol::kCleanupRequestType, req))) return;
  if (base::Error err = cb->cleanup_set(req.enabled)) {
    base::Logf("ui: POST /runtime/cleanup save: {}", err);
    return localapi::WriteError(w, 500, err.message());
  }
  // After a successful set, the answer comes from the getter when one exists, showing the
  // runtime's flag rather than the request.
  const bool enabled = cb->cleanup_get ? cb->cleanup_get() : req.enabled;
  localapi::WriteJSON(w, runtimecontrol::ToJSON(runtimecontrol::CleanupStatus{enabled}));
}

}  // namespace talvor::ui
