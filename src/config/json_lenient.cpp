/*
 * Marks each top-level key of a JSON object as read, so unknown keys raise no error; anything
 * other than an object is left alone.
 */
#include "config/json_lenient.h"

namespace talvor::config {

void IgnoreUnknownKeys(base::json::ObjectReader& reader, const base::json::Value& object) {
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.items()) (void)reader.Raw(key);
}

}  // namespace talvor::config
