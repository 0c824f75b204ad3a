/*
 * Builds the record the settings page shows from loaded settings. It flattens the nested provider
 * and hotkey sections into flat fields, turns unset on/off options into true, and normalises the
 * HUD and tray styles. It derives the log folder from the data directory. It then copies the
 * custom providers, modes and watch folders one by one in file order. The mode and folder copies
 * undo what WebModesToRaws and NormalizeWebWatchFolders do when writing: mode languages are
 * normalised again and an unset cleanup flag reads as on.
 */
#include "base/filepath.h"
#include "config/web_config_document.h"
#include "transcriptionlang/transcriptionlang.h"

namespace talvor::config {

// data_dir is used only to build logs_dir as "<data_dir>/logs" through the path join.
WebConfig WebConfigFromSettings(const Raw& cfg, std::string_view data_dir) {
  // Optional flags default to true when absent from the file. preserve_clipboard is shown as on
  // whenever universal_clipboard is on, even if the file disables it. grok_base_url always comes
  // from the kXAIBaseURL constant, not from the settings.
  WebConfig out{
      .model = cfg.model,
      .language = cfg.language,
      .max_recording_seconds = cfg.max_recording_seconds,
      .model_unload_timeout_seconds = cfg.model_unload_timeout_seconds,
      .max_history_entries = cfg.max_history_entries,
      .log_level = cfg.log_level,
      .log_max_size_mb = cfg.log_max_size_mb,
      .log_max_backups = cfg.log_max_backups,
      .log_retention_days = cfg.log_retention_days,
      .logs_dir = base::filepath::Join(data_dir, "logs"),
      .sound_enabled = cfg.sound_enabled.value_or(true),
      .notifications_enabled = cfg.notifications_enabled.value_or(true),
      .haptic_feedback = cfg.haptic_feedback.value_or(true),
      .smart_paste = cfg.smart_paste.value_or(true),
      .show_menu_bar = cfg.show_menu_bar.value_or(true),
      .show_recording_hud = cfg.show_recording_hud.value_or(true),
      .hud_layout = NormalizeHUDLayout(cfg.hud_layout),
      .hud_style = NormalizeHUDStyle(cfg.hud_style),
      .tray_style = NormalizeTrayStyle(cfg.tray_style),
      .universal_clipboard = cfg.universal_clipboard,
      .preserve_clipboard = cfg.preserve_clipboard || cfg.universal_clipboard,
      .llm_backend = cfg.llm_backend,
      .claude_model = cfg.claude.model,
      .claude_timeout_seconds = cfg.claude.timeout_seconds,
      .claude_max_output_tokens = cfg.claude.max_output_tokens,
      .ollama_model = cfg.ollama.model,
      .ollama_host = cfg.ollama.host,
      .ollama_timeout_seconds = cfg.ollama.timeout_seconds,
      .openai_model = cfg.openai.model,
      .openai_timeout_seconds = cfg.openai.timeout_seconds,
      .openai_max_output_tokens = cfg.openai.max_output_tokens,
      .grok_model = cfg.grok.model,
      .grok_base_url = std::string(kXAIBaseURL),
      .grok_timeout_seconds = cfg.grok.timeout_seconds,
      .grok_max_output_tokens = cfg.grok.max_output_tokens,
      .hotkey_toggle = cfg.hotkeys.toggle_recording,
      .hotkey_push_to_talk = cfg.hotkeys.push_to_talk,
      .hotkey_quick_capture = cfg.hotkeys.quick_capture,
      .hotkey_cancel = cfg.hotkeys.cancel_recording,
      .hotkey_mode = cfg.hotkeys.change_mode,
      .hotkey_settings = cfg.hotkeys.open_settings,
      .replacements = cfg.replacements,
      .vocabulary = cfg.vocabulary,
      .prompt = cfg.prompt,
  };

  out.custom_llm_providers.reserve(cfg.custom_llm_providers.size());
  // Each provider copy fills no API key field, so no key is written into the page record from
  // here.
  for (const LLMProviderRaw& p : cfg.custom_llm_providers) {
    out.custom_llm_providers.push_back(
        WebLLMProvider{.name = p.name,
                       .provider_id = p.provider_id,
                       .protocol = p.protocol,
                       .base_url = p.base_url,
                       .model_endpoint_path = p.model_endpoint_path,
                       .chat_endpoint_path = p.chat_endpoint_path,
                       .auth_mode = p.auth_mode,
                       .selected_model = p.selected_model,
                       .timeout_seconds = p.timeout_seconds,
                       .max_output_tokens = p.max_output_tokens});
  }

  out.modes.reserve(cfg.modes.size());
  // Mode languages are normalised on the way out, so the page sees forms like "es" rather than "
  // ES ".
  for (const ModeRaw& m : cfg.modes) {
    out.modes.push_back(
        WebMode{.id = m.id,
                .name = m.name,
                .language = transcriptionlang::NormalizeModeSelection(m.language),
                .translate = m.translate,
                .is_private = m.is_private,
                .prompt = m.prompt,
                .vocabulary = m.vocabulary,
                .replacements = m.replacements,
                .apps = m.apps});
  }

  out.watch_folders.reserve(cfg.watch_folders.size());
  // A folder with no llm_cleanup value shows cleanup as on. NormalizeWebWatchFolders then writes
  // that value back explicitly.
  for (const WatchFolderRaw& f : cfg.watch_folders) {
    out.watch_folders.push_back(WebWatchFolder{.id = f.id,
                                               .name = f.name,
                                               .path = f.path,
                                               .enabled = f.enabled,
                                               .include_subfolders = f.include_subfolders,
                                               .mode_ref = f.mode_ref,
                                               .model_override = f.model_override,
                                               .output_dir = f.output_dir,
                                               .export_formats = f.export_formats,
                                               .llm_cleanup = f.llm_cleanup.value_or(true)});
  }
  // Lists keep the file's order, and page positions line up with file positions.
  // NormalizeWebLLMProviders relies on this when an entry inherits an id by position.
  return out;
}

}  // namespace talvor::config
