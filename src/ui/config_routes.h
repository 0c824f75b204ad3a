#pragma once

// The settings document, the page's own preferences, the page's clean-up switch and the
// shortcut-capture notice.

#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

void handleGetConfig(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePostConfig(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePostUIPreferences(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handlePostCleanupState(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleHotkeyCapture(SettingsServer& s, localapi::Request& r, localapi::Response& w);

}  // namespace talvor::ui
