/*
 * Produces the canonical bytes by marshalling with HTML escaping off and trimming the surrounding
 * whitespace, which drops the trailing newline.
 */
#include "config/canonical_json.h"

#include "base/strings.h"

namespace talvor::config {

base::Result<std::string> CanonicalJSON(const base::json::Value& value) {
  base::Result<std::string> out = base::json::Marshal(value, {.escape_html = false});
  if (!out.ok()) return out;
  const std::string_view trimmed = base::TrimSpace(*out);
  // A new string is made only when trimming removed something; otherwise the marshalled result is
  // returned as is.
  if (trimmed.size() != out->size()) return std::string(trimmed);
  return out;
}

}  // namespace talvor::config
