#pragma once

// The control routes under /runtime/ through which the command line drives the running
// application: dictation, mode and the clean-up flag.

#include "base/error.h"
#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

void handleGetRuntimeDictation(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePostRuntimeDictation(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetRuntimeMode(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePostRuntimeMode(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetRuntimeCleanup(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePostRuntimeCleanup(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// 503 for the unavailable control, 409 for the three dictation state errors (also wrapped),
// 500 otherwise; the message is the error's text.
void writeDictationControlError(localapi::Response& w, const base::Error& err);

}  // namespace talvor::ui
