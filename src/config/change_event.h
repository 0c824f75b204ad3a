#pragma once

// What a reload of the settings changed: the new values that the rest of the program reacts to,
// each with a flag saying that it differs from the value in effect before.

#include <cstdint>
#include <string>
#include <vector>

#include "config/hotkeys.h"
#include "config/runtime.h"
#include "config/settings.h"
#include "mode/mode.h"

namespace talvor::config {

struct ChangeEvent {
  Combos combos;
  bool combos_changed = false;
  std::string push_to_talk;
  bool push_to_talk_changed = false;
  std::string quick_capture;
  bool quick_capture_changed = false;
  std::string language;
  bool language_changed = false;
  std::string model;  // the model file's path, so a new models directory counts too
  bool model_changed = false;
  std::vector<mode::Mode> modes;  // the effective modes
  bool modes_changed = false;
  std::vector<WatchFolder> watch_folders;
  bool watch_folders_changed = false;
  bool show_menu_bar = true;
  bool show_menu_bar_changed = false;  // never set: the menu bar item is always shown
  bool show_recording_hud = true;
  bool show_recording_hud_changed = false;
  std::string hud_layout;
  bool hud_layout_changed = false;
  std::string hud_style;
  bool hud_style_changed = false;
  std::string tray_style;
  bool tray_style_changed = false;
  std::int64_t unload_timeout = 0;  // seconds
  bool unload_timeout_changed = false;
  // The backend, the global prompt or any provider section changed (keys in the credential
  // store are not part of it).
  bool llm_settings_changed = false;

  bool AnyChanged() const;
};

// The settings whose change counts as an LLM change: the backend and the global prompt trimmed,
// the provider sections and custom providers as stored.
struct LLMSettingsSnapshot {
  std::string backend;
  std::string prompt;
  HostedLLMRaw claude;
  OllamaRaw ollama;
  HostedLLMRaw openai;
  GrokRaw grok;
  std::vector<LLMProviderRaw> custom_providers;

  bool operator==(const LLMSettingsSnapshot&) const = default;
};

LLMSettingsSnapshot LLMSettingsSnapshotOf(const Raw& cfg);

// The values a ChangeEvent reports, taken from the settings in effect.
struct SettingsInEffect {
  Combos combos;
  std::string push_to_talk;
  std::string quick_capture;
  std::string language;
  std::string model_path;
  std::vector<mode::Mode> modes;
  std::vector<WatchFolderRaw> watch_folders;  // as stored; compared before they are parsed
  bool show_menu_bar = true;
  bool show_recording_hud = true;
  std::string hud_layout;
  std::string hud_style;
  std::string tray_style;
  std::int64_t unload_timeout = 0;
  LLMSettingsSnapshot llm;
};

// The event that moving from `before` to `after` gives.
ChangeEvent BuildChangeEvent(const SettingsInEffect& before, SettingsInEffect after);

}  // namespace talvor::config
