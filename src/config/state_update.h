#pragma once

// UpdateState: the one read-change-write of state.json. The event loop, the settings service and
// the command line all save state; without a lock two overlapping saves would each write back
// the other's older values. Threads of one process are ordered by a mutex, processes by an flock
// on "state.json.lock" beside the file.

#include <functional>
#include <string_view>

#include "base/error.h"
#include "config/state.h"

namespace talvor::config {

inline constexpr std::string_view kStateLockFileName = "state.json.lock";

// Loads the state in `dir`, applies `change` and saves the result, all under the lock. A missing
// file starts from the empty state; when the file exists but cannot be read or parsed, nothing is
// written (so the user's file is never replaced by a half-empty one) and the error is returned.
base::Error UpdateState(std::string_view dir, const std::function<void(State&)>& change);

}  // namespace talvor::config
