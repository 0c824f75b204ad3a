#pragma once

// The JSON forms of a replacement and an application binding, as configuration files and
// documents carry them.

#include "base/json.h"
#include "base/json_reader.h"
#include "mode/mode.h"

namespace talvor::mode {

// {"bundle_id", "name", "path", "url_pattern"}; the last three are left out when empty.
base::json::Value ToJSON(const AppBinding& binding);

// {"from", "to", "disabled"}; "disabled" is left out when false.
base::json::Value ToJSON(const Replacement& replacement);

// Strict readers of the same keys, for ObjectReader::Records.
void ReadAppBinding(base::json::ObjectReader& r, AppBinding& binding);
void ReadReplacement(base::json::ObjectReader& r, Replacement& replacement);

}  // namespace talvor::mode
