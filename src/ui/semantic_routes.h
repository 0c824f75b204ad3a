#pragma once

// The semantic index of the history: its status, a rebuild and a search by meaning.

#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

void handleGetSemanticStatus(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleRebuildSemanticIndex(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleSemanticSearch(SettingsServer& s, localapi::Request& r, localapi::Response& w);

}  // namespace talvor::ui
