/*
 * Turns two snapshots of the settings in effect into a ChangeEvent. BuildChangeEvent compares each
 * field of `before` with `after`, records a changed flag, then moves the `after` value into the
 * event. AnyChanged tells a caller whether the event carries any change at all.
 * LLMSettingsSnapshotOf builds the LLM part of a snapshot from the raw settings, so the LLM
 * comparison is a single defaulted equality.
 */
#include "config/change_event.h"

#include <utility>

#include "base/strings.h"

namespace talvor::config {

bool ChangeEvent::AnyChanged() const {
  // ORs all fourteen flags, so an event built from two equal snapshots answers false. A field
  // added with its own flag must also be added here, or a change of that field alone goes
  // unreported.
  return combos_changed || push_to_talk_changed || quick_capture_changed || language_changed ||
         model_changed || modes_changed || watch_folders_changed || show_menu_bar_changed ||
         show_recording_hud_changed || hud_layout_changed || hud_style_changed ||
         tray_style_changed || unload_timeout_changed || llm_settings_changed;
}

LLMSettingsSnapshot LLMSettingsSnapshotOf(const Raw& cfg) {
  // Trimming makes " ollama " and "ollama" compare equal, so a whitespace-only edit of the backend
  // or prompt is not an LLM change. The provider sections are compared untrimmed.
  return {.backend = std::string(base::TrimSpace(cfg.llm_backend)),
          .prompt = std::string(base::TrimSpace(cfg.prompt)),
          .claude = cfg.claude,
          .ollama = cfg.ollama,
          .openai = cfg.openai,
          .grok = cfg.grok,
          .custom_providers = cfg.custom_llm_providers};
}

// `after` is taken by value so its strings and vectors can be moved into the event. `before` is
// only read.
ChangeEvent BuildChangeEvent(const SettingsInEffect& before, SettingsInEffect after) {
  ChangeEvent ev;
  // Each flag is computed before the matching std::move below. Comparing after the move would test
  // a moved-from field.
  ev.combos_changed = !CombosEqual(before.combos, after.combos);
  ev.combos = std::move(after.combos);
  ev.push_to_talk_changed = before.push_to_talk != after.push_to_talk;
  ev.push_to_talk = std::move(after.push_to_talk);
  ev.quick_capture_changed = before.quick_capture != after.quick_capture;
  ev.quick_capture = std::move(after.quick_capture);
  ev.language_changed = before.language != after.language;
  ev.language = std::move(after.language);
  ev.model_changed = before.model_path != after.model_path;
  ev.model = std::move(after.model_path);
  // Modes are compared with RuntimeModesEqual, not ==.
  ev.modes_changed = !RuntimeModesEqual(before.modes, after.modes);
  ev.modes = std::move(after.modes);
  ev.watch_folders_changed = !WatchFoldersEqual(before.watch_folders, after.watch_folders);
  // The flag compares the stored form of the watch folders, while the event receives them parsed.
  ev.watch_folders = ParseWatchFolders(after.watch_folders);
  ev.show_menu_bar_changed = before.show_menu_bar != after.show_menu_bar;
  ev.show_menu_bar = after.show_menu_bar;
  ev.show_recording_hud_changed = before.show_recording_hud != after.show_recording_hud;
  ev.show_recording_hud = after.show_recording_hud;
  ev.hud_layout_changed = before.hud_layout != after.hud_layout;
  ev.hud_layout = std::move(after.hud_layout);
  ev.hud_style_changed = before.hud_style != after.hud_style;
  ev.hud_style = std::move(after.hud_style);
  ev.tray_style_changed = before.tray_style != after.tray_style;
  ev.tray_style = std::move(after.tray_style);
  ev.unload_timeout_changed = before.unload_timeout != after.unload_timeout;
  ev.unload_timeout = after.unload_timeout;
  // Only the flag reaches the event. The snapshot itself is not copied into it, and the comparison
  // is the snapshot's defaulted == over every member.
  ev.llm_settings_changed = !(before.llm == after.llm);
  return ev;
}

}  // namespace talvor::config
