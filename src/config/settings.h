#pragma once

// The settings document, config.yaml, as the program reads it: one record per section, fields in
// document order and named after their keys. A read decodes the YAML onto a fresh copy of the
// defaults template (absent keys keep the template's value) and then applies the load rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mode/mode.h"

namespace talvor::config {

// The claude and openai sections.
struct HostedLLMRaw {
  std::string api_key{};
  std::string model{};
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const HostedLLMRaw&) const = default;
};

struct GrokRaw {
  std::string api_key{};
  std::string model{};
  std::string base_url{};  // read and compared, never used: the built-in address is handed out
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const GrokRaw&) const = default;
};

struct OllamaRaw {
  std::string model{};
  std::string host{};
  std::int64_t timeout_seconds = 0;

  bool operator==(const OllamaRaw&) const = default;
};

// One entry of custom_llm_providers.
struct LLMProviderRaw {
  std::string name{};
  std::string provider_id{};
  std::string protocol{};
  std::string base_url{};
  std::string model_endpoint_path{};
  std::string chat_endpoint_path{};
  std::string auth_mode{};
  std::string api_key{};
  std::string selected_model{};
  std::int64_t timeout_seconds = 0;
  std::int64_t max_output_tokens = 0;

  bool operator==(const LLMProviderRaw&) const = default;
};

struct HotkeysRaw {
  std::string toggle_recording{};
  std::string push_to_talk{};
  std::string quick_capture{};
  std::string cancel_recording{};
  std::string change_mode{};
  std::string open_settings{};

  bool operator==(const HotkeysRaw&) const = default;
};

// One entry of modes. The YAML key of is_private is "private".
struct ModeRaw {
  std::string id{};
  std::string name{};
  std::string language{};
  bool translate = false;
  bool is_private = false;
  std::string prompt{};
  std::vector<std::string> vocabulary{};
  std::vector<mode::Replacement> replacements{};
  std::vector<mode::AppBinding> apps{};

  bool operator==(const ModeRaw&) const = default;
};

// One entry of watch_folders.
struct WatchFolderRaw {
  std::string id{};
  std::string name{};
  std::string path{};
  bool enabled = false;
  bool include_subfolders = false;
  std::string mode_ref{};
  std::string model_override{};
  std::string output_dir{};
  std::vector<std::string> export_formats{};
  std::optional<bool> llm_cleanup{};  // absent means on

  bool operator==(const WatchFolderRaw&) const = default;
};

// An installed rule package; in config.yaml only as the legacy rule_packages list.
struct RulePackage {
  std::string id{};
  std::string name{};
  std::string author{};
  std::string description{};
  std::string version{};
  bool enabled = false;
  std::vector<std::string> vocabulary{};
  std::vector<mode::Replacement> replacements{};

  bool operator==(const RulePackage&) const = default;
};

// The whole document. Optional booleans are tri-state and every reader takes absent as true.
struct Raw {
  std::string model{};
  std::string language{};
  std::string models_dir{};
  std::int64_t max_recording_seconds = 0;
  std::int64_t model_unload_timeout_seconds = 0;
  std::int64_t max_history_entries = 0;
  std::string log_level{};
  std::int64_t log_max_size_mb = 0;
  std::int64_t log_max_backups = 0;
  std::int64_t log_retention_days = 0;
  std::optional<bool> sound_enabled{};
  std::optional<bool> notifications_enabled{};
  std::optional<bool> haptic_feedback{};
  std::optional<bool> smart_paste{};
  std::optional<bool> show_menu_bar{};
  std::optional<bool> show_recording_hud{};
  std::string hud_layout{};
  std::string hud_style{};
  std::string tray_style{};
  bool universal_clipboard = false;
  bool preserve_clipboard = false;
  std::string llm_backend{};
  HostedLLMRaw claude;
  OllamaRaw ollama;
  HostedLLMRaw openai;
  GrokRaw grok;
  std::vector<LLMProviderRaw> custom_llm_providers{};
  std::vector<RulePackage> rule_packages{};
  HotkeysRaw hotkeys;
  std::vector<mode::Replacement> replacements{};
  std::vector<ModeRaw> modes{};
  std::vector<WatchFolderRaw> watch_folders{};
  std::string prompt{};
  std::vector<std::string> vocabulary{};

  bool operator==(const Raw&) const = default;
};

// Addresses the template and the load rules fill in.
inline constexpr std::string_view kDefaultModel = "small";
inline constexpr std::string_view kDefaultModelsDir = "~/.config/talvor/models";
inline constexpr std::string_view kDefaultLogLevel = "info";
inline constexpr std::int64_t kDefaultLogMaxSizeMB = 10;
inline constexpr std::string_view kDefaultOllamaHost = "http://127.0.0.1:11434";
inline constexpr std::int64_t kDefaultOllamaTimeoutSeconds = 30;
// The public xAI API base: what the grok section falls back to and what is always handed out.
inline constexpr std::string_view kXAIBaseURL = "https://api.x.ai/v1";
inline constexpr std::int64_t kDefaultLLMTimeoutSeconds = 15;
inline constexpr std::int64_t kDefaultMaxOutputTokens = 8192;

// A fresh copy of the defaults template onto which every read is decoded.
Raw DefaultsTemplate();

// The load rules, applied after decoding: empty texts and zero or out-of-range numbers take their
// defaults, the optional switches become explicit, the styles are normalised and the custom
// providers normalised and filtered.
void ApplyDefaults(Raw& cfg);

// Style texts, trimmed and lower-cased first; anything outside the value set gives the default.
std::string NormalizeHUDLayout(std::string_view s);  // "full" or "compact"
std::string NormalizeHUDStyle(std::string_view s);   // "ribbon", "bars" or "orbs"
std::string NormalizeTrayStyle(std::string_view s);  // "full" or "compact" ("minimal" too)
// Empty, "full", "compact" or "minimal" after trimming and lower-casing.
bool IsValidTrayStyle(std::string_view s);

}  // namespace talvor::config
