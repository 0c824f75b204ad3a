#pragma once

// The fixed JSON form in which history fingerprints its snapshot payloads: equal values must give
// equal bytes forever, so the form never changes.

#include <string>

#include "base/json.h"
#include "base/result.h"

namespace talvor::config {

// Compact JSON (no indentation, no blanks between tokens), record members in their declared
// order, map keys sorted, "<", ">" and "&" written as they are, no trailing newline.
base::Result<std::string> CanonicalJSON(const base::json::Value& value);

}  // namespace talvor::config
