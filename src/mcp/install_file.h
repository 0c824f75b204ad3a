#pragma once

// Writing a client's configuration file so that a crash never leaves half of it: a temporary
// file beside the real one, synced, renamed over it, and the directory synced.

#include <string_view>

#include "base/error.h"

namespace talvor::mcp {

// A symlink is written at its target, so the link survives. An existing file keeps its
// permission bits; a new one gets 0644 (less the umask). A failure leaves the old file as it
// was and no temporary file behind.
base::Error writeConfigFile(std::string_view path, std::string_view data);

}  // namespace talvor::mcp
