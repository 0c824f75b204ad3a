#pragma once

// Decoding that ignores keys it does not know, as Go's json.Unmarshal does by default.

#include "base/json.h"
#include "base/json_reader.h"

namespace talvor::config {

// Marks every key of `object` as read, so Finish reports only type errors.
void IgnoreUnknownKeys(base::json::ObjectReader& reader, const base::json::Value& object);

}  // namespace talvor::config
