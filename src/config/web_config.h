#pragma once

// The settings page's document: config.yaml flattened into one record that every edit from
// inside the program reads, changes and hands back whole. API keys never leave the program in
// it: the key fields are write-only, and the credential states are reported as words.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/result.h"
#include "config/settings.h"
#include "config/web_mode.h"
#include "mode/mode.h"

namespace talvor::config {

// Refusal of a settings write while the manager runs on the last good copy or the defaults.
inline constexpr std::string_view kFallbackSaveRefusal =
    "config.yaml is invalid; Talvor is running with fallback settings. Fix the file or run "
    "`talvor config repair` before saving changes";

// A custom LLM provider as the page shows and edits it.
struct WebLLMProvider {
  std::string name{};
  std::string provider_id{};
  std::string protocol{};
  std::string base_url{};
  std::string model_endpoint_path{};
  std::string chat_endpoint_path{};
  std::string auth_mode{};
  std::string api_key{};            // write only: a new key
  bool api_key_clear = false;       // write only: delete the stored key
  std::string credential_status{};  // read only
  std::string selected_model{};
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const WebLLMProvider&) const = default;
};

struct WebWatchFolder {
  std::string id{};
  std::string name{};
  std::string path{};  // as written in config.yaml, "~" not expanded
  bool enabled = false;
  bool include_subfolders = false;
  std::string mode_ref{};
  std::string model_override{};
  std::string output_dir{};
  std::vector<std::string> export_formats{};
  bool llm_cleanup = true;

  bool operator==(const WebWatchFolder&) const = default;
};

// Fields marked read only are filled by the reader and ignored by the writer; write-only fields
// are empty or false when read.
struct WebConfig {
  std::string model{};
  std::string language{};
  std::int64_t max_recording_seconds = 0;
  std::int64_t model_unload_timeout_seconds = 0;
  std::int64_t max_history_entries = 0;
  std::string log_level{};  // empty keeps the file's logging settings when all three are 0
  std::int64_t log_max_size_mb = 0;
  std::int64_t log_max_backups = 0;
  std::int64_t log_retention_days = 0;
  std::string logs_dir{};  // read only
  bool sound_enabled = false;
  bool notifications_enabled = false;
  bool haptic_feedback = false;
  bool smart_paste = false;
  bool show_menu_bar = false;  // always on
  bool show_recording_hud = false;
  std::string hud_layout{};
  std::string hud_style{};
  std::string tray_style{};
  bool universal_clipboard = false;
  bool preserve_clipboard = false;
  std::string llm_backend{};

  std::string claude_api_key{};
  bool claude_api_key_clear = false;
  std::string claude_credential_status{};
  std::string claude_model{};
  std::int64_t claude_timeout_seconds = 0;
  std::int64_t claude_max_output_tokens = 0;

  std::string ollama_model{};
  std::string ollama_host{};
  std::int64_t ollama_timeout_seconds = 0;

  std::string openai_api_key{};
  bool openai_api_key_clear = false;
  std::string openai_credential_status{};
  std::string openai_model{};
  std::int64_t openai_timeout_seconds = 0;
  std::int64_t openai_max_output_tokens = 0;

  std::string grok_api_key{};
  bool grok_api_key_clear = false;
  std::string grok_credential_status{};
  std::string grok_model{};
  std::string grok_base_url{};  // always the built-in address
  std::int64_t grok_timeout_seconds = 0;
  std::int64_t grok_max_output_tokens = 0;

  std::vector<WebLLMProvider> custom_llm_providers{};
  // The installed rule packages: checked on write, never written to config.yaml.
  std::vector<RulePackage> rule_packages{};

  std::string hotkey_toggle{};
  std::string hotkey_push_to_talk{};
  std::string hotkey_quick_capture{};
  std::string hotkey_cancel{};
  std::string hotkey_mode{};
  std::string hotkey_settings{};

  std::vector<mode::Replacement> replacements{};
  std::vector<std::string> vocabulary{};
  std::string prompt{};
  std::vector<WebMode> modes{};
  std::vector<WebWatchFolder> watch_folders{};

  bool operator==(const WebConfig&) const = default;
};

// The JSON form with Go's rules, keys in field order. The clear flags are left out when false;
// modes, watched folders, providers and vocabularies are lists even when empty, the other lists
// null when empty.
base::json::Value ToJSON(const WebConfig& cfg);
// Strict reading, as the settings service takes the record: unknown keys are refused at every
// depth, and the JSON text must hold one value only.
base::Result<WebConfig> WebConfigFromJSON(const base::json::Value& v);
base::Result<WebConfig> DecodeWebConfigJSON(std::string_view text);
// The record's keys from a reader, for requests that carry the document inside another one.
void ReadWebConfig(base::json::ObjectReader& r, WebConfig& cfg);

// The whole record, rule by rule; the first failure is returned. Texts are the user's.
base::Error ValidateWebConfig(const WebConfig& cfg);

// The page's modes as config.yaml entries: the language through the mode-selection rule with
// "global" left out; ids are left to the reload's normalisation.
std::vector<ModeRaw> WebModesToRaws(const std::vector<WebMode>& modes);

// Texts trimmed, export formats normalised, llm_cleanup always explicit.
std::vector<WatchFolderRaw> NormalizeWebWatchFolders(const std::vector<WebWatchFolder>& folders);

// How a write of the record may go beyond the settings page's own saves.
struct WebConfigWriteOptions {
  // Write also while the manager runs on fallback settings. Only the load-time moves out of
  // config.yaml and repair write then; the page's saves are refused.
  bool force = false;
  // Leave out the legacy rule_packages list that the current file still holds. Only the move of
  // that list into the community packages sets it, once they hold the packages; every other
  // write keeps the list, as it may be the only copy.
  bool drop_legacy_rule_packages = false;
  // Repair over a config.yaml that does not load (kept in a backup): nothing is taken from it,
  // and it is replaced by a file sealed anew, with a new file key when its own key is gone.
  bool replace_broken_file = false;
};

// A provider entry to write and the position of the page's provider it came from.
struct WebProviderEntry {
  LLMProviderRaw entry;  // normalised, without a key
  std::size_t page_index = 0;
};

// The page's providers as config.yaml entries. A provider keeps an id the file already knows;
// otherwise it inherits the id of the file's entry at its position, else derives one from its
// name. The result passes the provider normalisation, which drops unusable entries.
std::vector<WebProviderEntry> NormalizeWebLLMProviders(const std::vector<WebLLMProvider>& page,
                                                       const std::vector<LLMProviderRaw>& current);

// The backend to write: "custom:<id>" naming a page provider names the id its entry got (a new
// provider renamed before its first save gets its name's), so the choice still resolves.
// Any other backend is written as sent.
std::string BackendForWrittenProviders(const std::string& backend,
                                       const std::vector<WebLLMProvider>& page,
                                       const std::vector<WebProviderEntry>& entries);

}  // namespace talvor::config
