/*
 * Serves the settings page's routes: reading the whole settings document, saving the web
 * configuration, replacing the page's own preferences, switching clean-up and relaying hotkey
 * capture. Each body is decoded through SettingsServer::decodeJSON, which writes its own error
 * reply when it returns false, so handlers just return then. Page preferences and the stored
 * clean-up flag live in the state file and change through ChangeState. When the runtime has
 * installed clean-up callbacks, they take precedence over the stored flag.
 */
#include "ui/config_routes.h"

#include "audiofile/audiofile.h"
#include "base/log.h"
#include "config/manager.h"
#include "config/state.h"
#include "config/state_update.h"
#include "config/mode_packages.h"
#include "config/rule_packages.h"
#include "ui/route_json.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

using base::json::Value;

struct EnabledBody {
  bool enabled = false;
};

// The reader keeps a reference to body, so the target is usable only while that EnabledBody lives.
localapi::JSONTarget EnabledTarget(std::string_view type_name, EnabledBody& body) {
  return {type_name, [&body](base::json::ObjectReader& r) { r.Field("enabled", body.enabled); }};
}

Value EnabledJSON(bool enabled) {
  Value v = Value::object();
  v["enabled"] = enabled;
  return v;
}

// UpdateState, telling a failure to read the file (nothing was changed) from one to save it.
struct StateUpdateResult {
  base::Error err;
  bool loaded = false;
};

// loaded is set only inside the callback, so it shows where UpdateState stopped. If reading fails,
// the callback never runs and loaded stays false. If the change runs and the save then fails,
// loaded is true. Callers use it only to pick the log wording.
StateUpdateResult ChangeState(const SettingsServer& s,
                              const std::function<void(config::State&)>& change) {
  StateUpdateResult out;
  out.err = config::UpdateState(s.cfg().Dir(), [&](config::State& st) {
    out.loaded = true;
    change(st);
  });
  return out;
}

}  // namespace

void handleGetConfig(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  config::Manager& cfg = s.cfg();
  config::State state;
  if (auto loaded = config::LoadState(cfg.Dir()); loaded.ok()) {
    state = std::move(loaded).value();
  } else {
    base::Logf("ui: GET /config state: {}", loaded.error());
  }
  const auto cb = s.callbacks();
  // An installed runtime getter wins over the file. With a damaged state the default State is
  // used, which the tests show answers true.
  const bool cleanup_enabled = cb->cleanup_get ? cb->cleanup_get() : !state.cleanup_disabled;

  // The tests check this key order, so new keys belong at the end.
  Value v = Value::object();
  v["config"] = config::ToJSON(cfg.WebConfig());
  v["community_rule_packages"] = RecordListOrNull(cfg.RulePackages());
  v["community_mode_packages"] = RecordListOrNull(cfg.CommunityModePackageStates());
  v["community_assets_status"] = config::ToJSON(cfg.CommunityAssetsStatus());
  v["cleanup_enabled"] = cleanup_enabled;
  Value caps = Value::object();
  caps["ffmpeg_available"] = audiofile::FFmpegAvailable();
  v["transcribe_capabilities"] = std::move(caps);
  v["ui_preferences"] = config::ToJSON(state.settings_ui);
  localapi::WriteJSON(w, v);
}

void handlePostConfig(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  config::WebConfig body;
  if (!s.decodeJSON(w, r, {"config.WebConfig", [&body](base::json::ObjectReader& o) {
                             config::ReadWebConfig(o, body);
                           }})) {
    return;
  }
  if (base::Error err = s.cfg().WriteWebConfig(body)) {
    base::Logf("ui: POST /config: {}", err);
    localapi::WriteError(w, 500, err.message());
    return;
  }
  localapi::WriteEmpty(w);
}

void handlePostUIPreferences(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  config::SettingsUIState body;
  if (!s.decodeJSON(w, r, {"config.SettingsUIState", [&body](base::json::ObjectReader& o) {
                             config::ReadSettingsUIState(o, body);
                           }})) {
    return;
  }
  // settings_ui is replaced whole, so preference fields absent from the request are cleared, while
  // the other state members are kept.
  const StateUpdateResult res =
      ChangeState(s, [&body](config::State& st) { st.settings_ui = body; });
  if (res.err) {
    if (res.loaded) {
      base::Logf("ui: POST /ui/preferences save: {}", res.err);
    } else {
      base::Logf("ui: POST /ui/preferences load: {}", res.err);
    }
    localapi::WriteError(w, 500, res.err.message());
    return;
  }
  Value v = Value::object();
  v["ui_preferences"] = config::ToJSON(body);
  localapi::WriteJSON(w, v, "ui: POST /ui/preferences ");
}

void handlePostCleanupState(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  EnabledBody body;
  if (!s.decodeJSON(w, r, EnabledTarget("ui.cleanupStateRequest", body))) return;
  const auto cb = s.callbacks();
  // With a runtime setter the state file is not touched. The reply shows the getter's flag when
  // one exists, else the requested value.
  if (cb->cleanup_set) {
    if (base::Error err = cb->cleanup_set(body.enabled)) {
      base::Logf("ui: POST /llm/cleanup save: {}", err);
      localapi::WriteError(w, 500, err.message());
      return;
    }
    localapi::WriteJSON(w, EnabledJSON(cb->cleanup_get ? cb->cleanup_get() : body.enabled));
    return;
  }
  const StateUpdateResult res = ChangeState(
      s, [&body](config::State& st) { st.cleanup_disabled = !body.enabled; });
  if (res.err) {
    if (res.loaded) {
      base::Logf("ui: POST /llm/cleanup save: {}", res.err);
    } else {
      base::Logf("ui: POST /llm/cleanup load: {}", res.err);
    }
    localapi::WriteError(w, 500, res.err.message());
    return;
  }
  localapi::WriteJSON(w, EnabledJSON(body.enabled));
}

void handleHotkeyCapture(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  struct {
    bool active = false;
  } body;
  if (!s.decodeJSON(w, r, {"ui.hotkeyCaptureRequest", [&body](base::json::ObjectReader& o) {
                             o.Field("active", body.active);
                           }})) {
    return;
  }
  s.capture_flag().Set(body.active, s.callbacks()->capture);
  localapi::WriteEmpty(w);
}

}  // namespace talvor::ui
