#include "mode/json.h"

namespace talvor::mode {

base::json::Value ToJSON(const AppBinding& binding) {
  base::json::Value v = base::json::Value::object();
  v["bundle_id"] = binding.bundle_id;
  if (!binding.name.empty()) v["name"] = binding.name;
  if (!binding.path.empty()) v["path"] = binding.path;
  if (!binding.url_pattern.empty()) v["url_pattern"] = binding.url_pattern;
  return v;
}

}  // namespace talvor::mode
