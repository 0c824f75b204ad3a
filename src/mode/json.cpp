/*
 * Converts application bindings and replacements to JSON objects and reads them back through an
 * ObjectReader, one field per key.
 */
#include "mode/json.h"

namespace talvor::mode {

base::json::Value ToJSON(const AppBinding& binding) {
  base::json::Value v = base::json::Value::object();
  // bundle_id is written even when it is empty, unlike the three optional keys below it.
  v["bundle_id"] = binding.bundle_id;
  if (!binding.name.empty()) v["name"] = binding.name;
  if (!binding.path.empty()) v["path"] = binding.path;
  if (!binding.url_pattern.empty()) v["url_pattern"] = binding.url_pattern;
  return v;
}

base::json::Value ToJSON(const Replacement& replacement) {
  base::json::Value v = base::json::Value::object();
  v["from"] = replacement.from;
  v["to"] = replacement.to;
  // A false flag is left out, so an enabled replacement is written with just from and to.
  if (replacement.disabled) v["disabled"] = true;
  return v;
}

void ReadAppBinding(base::json::ObjectReader& r, AppBinding& binding) {
  r.Field("bundle_id", binding.bundle_id);
  r.Field("name", binding.name);
  r.Field("path", binding.path);
  r.Field("url_pattern", binding.url_pattern);
}

void ReadReplacement(base::json::ObjectReader& r, Replacement& replacement) {
  r.Field("from", replacement.from);
  r.Field("to", replacement.to);
  r.Field("disabled", replacement.disabled);
}

}  // namespace talvor::mode
