/*
 * Serializes a default WebConfig and sets each top-level array member to null; nested arrays stay
 * as they are.
 */
#include "ui/route_json.h"

#include "config/web_config.h"

namespace talvor::ui {

base::json::Value EmptyWebConfigJSON() {
  base::json::Value v = config::ToJSON(config::WebConfig{});
  for (auto& [key, value] : v.items()) {
    if (value.is_array()) value = nullptr;
  }
  return v;
}

}  // namespace talvor::ui
