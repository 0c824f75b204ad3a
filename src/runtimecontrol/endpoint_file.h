#pragma once

// runtime-control.json in the data directory: how a client finds the running application's
// control service. Written by the settings service at start, removed at stop.

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "runtimecontrol/records.h"

namespace talvor::runtimecontrol {

inline constexpr std::string_view kEndpointFileName = "runtime-control.json";

// Load's answer for a file whose trimmed URL or token is empty.
extern const base::Error kErrEndpointIncomplete;  // "runtime control endpoint is incomplete"

// Writes the endpoint as 2-space indented JSON without a final newline, privately (0600) and
// atomically, so a reader never sees half a file and two writers never tear one.
base::Error Save(std::string_view dir, std::string_view url, std::string_view token,
                 int pid);

// Reads the file (a missing one satisfies base::IsNotExist), ignores unknown keys, trims the
// URL and token.
base::Result<Endpoint> Load(std::string_view dir);

// Removes the file; a missing one is no error.
base::Error Clear(std::string_view dir);

}  // namespace talvor::runtimecontrol
