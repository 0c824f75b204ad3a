#pragma once

// The portable settings file: a plain JSON export of the settings that a user carries to
// another Mac and imports there section by section. API keys never travel: the file has no
// field for them, and every imported credential field is cleared. Watched folders, rule
// packages, the models directory and the logs folder stay on the machine.
//
// Everything here is pure: nothing reads or writes a file. The settings service builds the
// export from the manager's WebConfig, previews an uploaded file and merges the chosen
// sections into the current WebConfig, which it then hands to WriteWebConfig.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "config/web_config.h"
#include "config/web_mode.h"
#include "mode/mode.h"

namespace talvor::config {

inline constexpr std::int64_t kPortableExportVersion = 1;
inline constexpr std::string_view kPortableAppName = "Talvor";

// The section keys, in their fixed order.
inline constexpr std::string_view kPortableSectionGeneral = "general";
inline constexpr std::string_view kPortableSectionHotkeys = "hotkeys";
inline constexpr std::string_view kPortableSectionLLM = "llm";
inline constexpr std::string_view kPortableSectionGlobalText = "global_text";
inline constexpr std::string_view kPortableSectionModes = "modes";

inline constexpr std::string_view kPortableKeychainFollowup =
    "Keychain-backed credentials are not portable. Re-enter this provider's credentials in LLM "
    "Cleanup after import.";
inline constexpr std::string_view kPortableCustomProviderFollowup =
    "The imported custom provider needs its API key to be entered again on this Mac.";

// A custom provider without its key, clear flag and status.
struct PortableLLMProvider {
  std::string name{};
  std::string provider_id{};
  std::string protocol{};
  std::string base_url{};
  std::string model_endpoint_path{};
  std::string chat_endpoint_path{};
  std::string auth_mode{};
  std::string selected_model{};
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const PortableLLMProvider&) const = default;
};

// The settings that travel; each field means what the WebConfig field of the same name does.
struct PortableConfig {
  // general
  std::string model{};
  std::string language{};
  std::int64_t max_recording_seconds = 0;
  std::int64_t model_unload_timeout_seconds = 0;
  std::int64_t max_history_entries = 0;
  std::string log_level{};
  std::int64_t log_max_size_mb = 0;
  std::int64_t log_max_backups = 0;
  std::int64_t log_retention_days = 0;
  bool sound_enabled = false;
  bool notifications_enabled = false;
  bool haptic_feedback = false;
  std::optional<bool> smart_paste{};  // written only when off; absent imports as on
  bool show_menu_bar = false;
  bool show_recording_hud = false;
  std::string hud_layout{};
  std::string hud_style{};
  std::string tray_style{};
  bool universal_clipboard = false;
  bool preserve_clipboard = false;
  // LLM
  std::string llm_backend{};
  std::string claude_model{};
  std::int64_t claude_timeout_seconds = 0;
  std::int64_t claude_max_output_tokens = 0;
  std::string ollama_model{};
  std::string ollama_host{};
  std::int64_t ollama_timeout_seconds = 0;
  std::string openai_model{};
  std::int64_t openai_timeout_seconds = 0;
  std::int64_t openai_max_output_tokens = 0;
  std::string grok_model{};
  std::string grok_base_url{};
  std::int64_t grok_timeout_seconds = 0;
  std::int64_t grok_max_output_tokens = 0;
  std::vector<PortableLLMProvider> custom_llm_providers{};
  // hotkeys
  std::string hotkey_toggle{};
  std::string hotkey_push_to_talk{};
  std::string hotkey_quick_capture{};
  std::string hotkey_cancel{};
  std::string hotkey_mode{};
  std::string hotkey_settings{};
  // global text
  std::vector<mode::Replacement> replacements{};
  std::vector<std::string> vocabulary{};
  std::string prompt{};
  // modes
  std::vector<WebMode> modes{};

  bool operator==(const PortableConfig&) const = default;
};

struct PortableExportApp {
  std::string name{};  // written as "Talvor", never checked on import

  bool operator==(const PortableExportApp&) const = default;
};

// The file: exactly the keys "version", "exported_at", "app" and "config".
struct PortableExport {
  std::int64_t version = 0;
  std::string exported_at{};  // RFC 3339 in UTC, whole seconds
  PortableExportApp app{};
  PortableConfig config{};

  // The file's bytes: two-space indented JSON, no trailing newline.
  base::Result<std::string> JSON() const;

  bool operator==(const PortableExport&) const = default;
};

struct PortableSectionSummary {
  std::string key;
  std::string label;
  std::string summary;

  bool operator==(const PortableSectionSummary&) const = default;
};

// Whether the chosen LLM backend still needs a key on this Mac after the import.
struct PortableCredentialFollowup {
  bool required = false;
  std::string backend{};
  std::string provider_id{};  // left out of the JSON when empty
  std::string message{};      // left out of the JSON when empty

  bool operator==(const PortableCredentialFollowup&) const = default;
};

struct PortablePreview {
  std::int64_t version = 0;
  std::string exported_at{};
  PortableExportApp app{};
  WebConfig config{};  // the imported settings, cleaned
  std::vector<PortableSectionSummary> sections{};
  std::vector<std::string> referenced_model_ids{};  // null in the JSON when empty
  PortableCredentialFollowup credential_followup{};

  bool operator==(const PortablePreview&) const = default;
};

// The JSON forms the settings service sends.
base::json::Value ToJSON(const PortableCredentialFollowup& f);
base::json::Value ToJSON(const PortablePreview& p);

// The export of the record at `at` (the zero time means now).
PortableExport BuildPortableExport(const WebConfig& cfg, base::Time at = {});

// The file read strictly: a collections export is named as such; an unknown key at any depth,
// a mistyped value, a second value or a version other than 1 refuses the whole file.
base::Result<PortableExport> DecodePortableExport(std::string_view bytes);

// The preview of a file without its credential follow-up, which needs the credential store
// (Manager::PortablePreview adds it).
base::Result<PortablePreview> PreviewPortableImport(std::string_view bytes);

// The five summaries of the file's settings, in section order.
std::vector<PortableSectionSummary> PortableSectionSummaries(const PortableConfig& cfg);

PortableConfig PortableConfigFromWebConfig(const WebConfig& cfg);
WebConfig WebConfigFromPortableConfig(const PortableConfig& cfg);

// Imported settings made safe to merge: the menu bar on, the styles normalised, every
// credential field cleared and every status "not_configured", clipboard preservation on with
// the universal clipboard.
WebConfig SanitizeImportedWebConfig(WebConfig cfg);

// The chosen keys trimmed, blanks dropped, repeats removed: the known sections first in their
// fixed order, then any other key in the order given. Case counts.
std::vector<std::string> NormalizePortableSections(const std::vector<std::string>& keys);

// The current record with the chosen sections taken from the imported one. Watched folders,
// rule packages and the logs folder always stay. Stored keys stay too, except for imported
// custom providers that do not match a local provider's id and base address: their clear
// flags are set (ImportedProvidersWithoutStoredKeys).
base::Result<WebConfig> ApplyPortableSections(const WebConfig& current, const WebConfig& imported,
                                              const std::vector<std::string>& sections);

// The status word ("configured", "configured_via_environment" or "not_configured") of a
// credential account, with the environment variable to consult ("" for none).
using CredentialStatusLookup =
    std::function<std::string(std::string_view account, std::string_view env_name)>;

// The follow-up for the record's backend, asking `status` about its account.
PortableCredentialFollowup PortableCredentialFollowupWith(const WebConfig& cfg,
                                                          const CredentialStatusLookup& status);

// The positions of the imported custom providers that may not keep a key stored on this Mac:
// all but those that the settings writer files under the id of a local provider with the same
// base address. ApplyPortableSections clears the keys of the accounts these end up with, and
// the preview's follow-up asks for them, so a file cannot send a stored key to another host.
std::vector<std::size_t> ImportedProvidersWithoutStoredKeys(
    const std::vector<WebLLMProvider>& current, const std::vector<WebLLMProvider>& imported);

}  // namespace talvor::config
