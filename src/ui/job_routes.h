#pragma once

// Upload transcription jobs, watched-folder replay jobs, and the watched-folder status.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

void handleTranscribe(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetTranscribeJob(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetWatchFolderStatus(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleReplayWatchFolder(SettingsServer& s, localapi::Request& r, localapi::Response& w);
void handleGetReplayJob(SettingsServer& s, localapi::Request& r, localapi::Response& w);

// Value parts of an upload form kept in memory, in all (as Go's form reader allows).
inline constexpr std::size_t kMaxUploadFormValueBytes = (64u << 20) + (10u << 20);
inline constexpr std::string_view kUploadFilePrefix = "talvor-settings-upload-";

// The last value, trimmed and lower-cased: 1/true/yes/on, 0/false/no/off; else the default.
bool parseMultipartBool(const std::vector<std::string>& values, bool fallback);
// The file name's extension as the temporary file keeps it: from the last "." when it comes
// after the last "/", else none.
std::string UploadExtension(std::string_view name);

}  // namespace talvor::ui
