/*
 * Decodes an App from JSON text by binding each known key to an App field through an ObjectReader,
 * which reports the first problem from Finish. Empty input and an empty JSON list decode as an
 * empty App.
 */
#include "appmode/resolution.h"

#include "base/json_decode.h"
#include "base/json_reader.h"

namespace talvor::appmode {

base::Result<App> AppFromJSONValue(const base::json::Value& value) {
  App app;
  base::json::ObjectReader r(value, "appactivation.App");
  r.Field("bundle_id", app.bundle_id);
  r.Field("name", app.name);
  r.Field("path", app.path);
  r.Field("browser_supported", app.browser_supported);
  r.Field("browser_url", app.browser_url);
  r.Field("page_title", app.page_title);
  r.Field("browser_error", app.browser_error);
  r.Field("browser_permission_required", app.browser_permission_required);
  if (value.is_object()) {
    // Every key of the object is passed to Raw before Finish; the decode tests show that unknown
    // keys such as "pid" then cause no error.
    for (const auto& [key, unused] : value.items()) (void)r.Raw(key);  // other keys are ignored
  }
  if (base::Error err = r.Finish()) return err;
  return app;
}

base::Result<App> AppFromJSON(std::string_view text) {
  // Both forms short-circuit before parsing and give a default App.
  if (text.empty() || text == "[]") return App{};
  auto value = base::json::Parse(text);
  if (!value.ok()) return value.error();
  return AppFromJSONValue(*value);
}

}  // namespace talvor::appmode
