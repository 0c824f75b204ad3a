#pragma once

// The JSON form of an application binding, as configuration files and documents carry it.

#include "base/json.h"
#include "mode/mode.h"

namespace talvor::mode {

// {"bundle_id", "name", "path", "url_pattern"}; the last three are left out when empty.
base::json::Value ToJSON(const AppBinding& binding);

}  // namespace talvor::mode
