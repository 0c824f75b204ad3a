#pragma once

// state.json: per-user state that is not configuration (last mode and language, clean-up
// switched off, last microphone, onboarding progress, settings-page preferences). Plain JSON,
// owner-only, replaced atomically. Writers that change part of it go through UpdateState
// (config/state_update.h), so overlapping saves do not undo each other.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/result.h"

namespace talvor::config {

inline constexpr std::string_view kStateFileName = "state.json";

struct SettingsUIState {
  std::string theme;
  bool sidebar_collapsed = false;
  std::string dashboard_range;
  std::vector<std::string> dashboard_metrics;
};

// {"theme", "sidebar_collapsed", "dashboard_range", "dashboard_metrics"}, each left out when
// empty or false.
base::json::Value ToJSON(const SettingsUIState& s);
// The four keys into `out`; the caller decides about other keys.
void ReadSettingsUIState(base::json::ObjectReader& r, SettingsUIState& out);

struct State {
  std::string last_mode;
  std::string last_language;
  bool cleanup_disabled = false;
  std::string last_device;
  std::int64_t onboarding_version = 0;  // 0 when no onboarding was completed
  std::string onboarding_model_path;
  SettingsUIState settings_ui;

  bool NeedsOnboarding() const { return onboarding_version <= 0; }
};

// The state in `dir`. A missing file is the empty state; an unreadable or malformed one is an
// error (callers go on with the empty state, never a half-filled one).
base::Result<State> LoadState(std::string_view dir);

// Two-space indented JSON without a final newline; empty optional fields left out.
std::string EncodeState(const State& state);

// Writes dir/state.json privately and atomically (the directory is made private if needed).
base::Error SaveState(std::string_view dir, const State& state);

}  // namespace talvor::config
