/*
 * Builds the JSON form of a Resolution and of the App inside it, and the short label shown for a
 * resolution. Each of the three modes goes through ModeJSON, which writes seven public fields and
 * null for an empty vocabulary or app list. An App always writes its bundle_id and writes every
 * other field only when it is non-empty or true.
 */
#include "appmode/resolution.h"

#include "mode/json.h"

namespace talvor::appmode {
namespace {

base::json::Value ModeJSON(const mode::Mode& m) {
  base::json::Value v = base::json::Value::object();
  v["id"] = m.id;
  v["name"] = m.name;
  v["language"] = m.language;
  v["translate"] = m.translate;
  v["prompt"] = m.prompt;
  // Null is written first and replaced only by a non-empty list, so an empty list always
  // serialises as null.
  v["vocabulary"] = nullptr;
  if (!m.vocabulary.empty()) v["vocabulary"] = m.vocabulary;
  v["apps"] = nullptr;
  if (!m.apps.empty()) {
    base::json::Value apps = base::json::Value::array();
    for (const mode::AppBinding& b : m.apps) apps.push_back(mode::ToJSON(b));
    v["apps"] = std::move(apps);
  }
  return v;
}

}  // namespace

base::json::Value ToJSON(const App& app) {
  base::json::Value v = base::json::Value::object();
  v["bundle_id"] = app.bundle_id;
  if (!app.name.empty()) v["name"] = app.name;
  if (!app.path.empty()) v["path"] = app.path;
  if (app.browser_supported) v["browser_supported"] = true;
  if (!app.browser_url.empty()) v["browser_url"] = app.browser_url;
  if (!app.page_title.empty()) v["page_title"] = app.page_title;
  if (!app.browser_error.empty()) v["browser_error"] = app.browser_error;
  if (app.browser_permission_required) v["browser_permission_required"] = true;
  return v;
}

std::string Resolution::DisplayLabel() const {
  // The name is preferred and the bundle id is the fallback. When both are empty, the auto label
  // drops to the bare mode name, while an override still says "Override".
  const std::string& app = current_app.name.empty() ? current_app.bundle_id : current_app.name;
  const std::string& mode_name = effective_mode.name;
  if (source_kind == kSourceAuto && !app.empty()) return mode_name + " — Auto (" + app + ")";
  if (source_kind == kSourceOverride) {
    if (app.empty()) return mode_name + " — Override";
    return mode_name + " — Override (" + app + ")";
  }
  return mode_name;
}

base::json::Value Resolution::ToJSON() const {
  base::json::Value v = base::json::Value::object();
  v["current_app"] = appmode::ToJSON(current_app);
  v["source_kind"] = source_kind;
  v["source_mode"] = ModeJSON(source_mode);
  v["effective_mode"] = ModeJSON(effective_mode);
  v["manual_mode"] = ModeJSON(manual_mode);
  v["compatibility_adjusted"] = compatibility_adjusted;
  v["persistence_available"] = persistence_available;
  v["override_active"] = override_active;
  return v;
}

// Any marshalling error is passed through unchanged in the Result.
base::Result<std::string> Resolution::MarshalJSON() const { return base::json::Marshal(ToJSON()); }

}  // namespace talvor::appmode
