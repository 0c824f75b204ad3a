/*
 * Reads and writes the per-user state file as JSON. LoadState reads the file, parses it and fills
 * a State field by field through an ObjectReader, with ReadSettingsUIState filling the nested
 * settings_ui object. EncodeState builds the same shape in reverse, with ToJSON supplying
 * settings_ui, and SaveState writes that text through an atomic private write. A missing file
 * loads as the empty State; a read, parse or field error is returned instead of a partly filled
 * State.
 */
#include "config/state.h"

#include "base/filepath.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_reader.h"
#include "base/oserror.h"
#include "config/json_lenient.h"
#include "store/private_files.h"
#include "store/read_file.h"

namespace talvor::config {

base::json::Value ToJSON(const SettingsUIState& s) {
  base::json::Value ui = base::json::Value::object();
  if (!s.theme.empty()) ui["theme"] = s.theme;
  if (s.sidebar_collapsed) ui["sidebar_collapsed"] = true;
  if (!s.dashboard_range.empty()) ui["dashboard_range"] = s.dashboard_range;
  if (!s.dashboard_metrics.empty()) ui["dashboard_metrics"] = s.dashboard_metrics;
  return ui;
}

void ReadSettingsUIState(base::json::ObjectReader& r, SettingsUIState& out) {
  r.Field("theme", out.theme);
  r.Field("sidebar_collapsed", out.sidebar_collapsed);
  r.Field("dashboard_range", out.dashboard_range);
  r.Field("dashboard_metrics", out.dashboard_metrics);
}

base::Result<State> LoadState(std::string_view dir) {
  auto data = store::ReadFile(base::filepath::Join(dir, kStateFileName));
  if (!data.ok()) {
    // Only a not-exist error becomes the empty state; any other read failure is passed up
    // unchanged.
    if (base::IsNotExist(data.error())) return State{};
    return data.error();
  }
  TALVOR_ASSIGN_OR_RETURN(base::json::Value value, base::json::Parse(*data));
  State state;
  base::json::ObjectReader r(value, "config.State");
  r.Field("last_mode", state.last_mode);
  r.Field("last_language", state.last_language);
  r.Field("cleanup_disabled", state.cleanup_disabled);
  r.Field("last_device", state.last_device);
  r.Field("onboarding_version", state.onboarding_version);
  r.Field("onboarding_model_path", state.onboarding_model_path);
  // The raw settings_ui value is fetched before the nested reader is made, so unknown keys inside
  // it can be skipped against the real object; when the key is absent, ui_value is null and that
  // step is left out.
  const base::json::Value* ui_value = r.Raw("settings_ui");
  base::json::ObjectReader ui = r.Object("settings_ui", "config.SettingsUIState");
  ReadSettingsUIState(ui, state.settings_ui);
  if (ui_value) IgnoreUnknownKeys(ui, *ui_value);
  // Unknown top-level keys are tolerated, but Finish still reports wrong types, so
  // {"onboarding_version": "1"} fails the whole load.
  IgnoreUnknownKeys(r, value);
  TALVOR_RETURN_IF_ERROR(r.Finish());
  return state;
}

std::string EncodeState(const State& state) {
  using base::json::Value;
  Value v = Value::object();
  // last_mode and last_language are always written, even when empty, while the other fields are
  // left out at their defaults; an empty State therefore encodes to exactly last_mode,
  // last_language and an empty settings_ui.
  v["last_mode"] = state.last_mode;
  v["last_language"] = state.last_language;
  if (state.cleanup_disabled) v["cleanup_disabled"] = true;
  if (!state.last_device.empty()) v["last_device"] = state.last_device;
  if (state.onboarding_version != 0) v["onboarding_version"] = state.onboarding_version;
  if (!state.onboarding_model_path.empty()) {
    v["onboarding_model_path"] = state.onboarding_model_path;
  }
  v["settings_ui"] = ToJSON(state.settings_ui);
  // Strings, booleans and integers only: the encoding cannot fail.
  return base::json::MarshalIndent(v, "", "  ").value();
}

base::Error SaveState(std::string_view dir, const State& state) {
  return store::WritePrivateFileAtomic(base::filepath::Join(dir, kStateFileName),
                                       EncodeState(state));
}

}  // namespace talvor::config
