/*
 * Provides the configuration defaults in two forms that must agree. DefaultsTemplate builds a
 * complete Raw record with every default set, while ApplyDefaults repairs a record after loading.
 * It fills only fields left empty, zero or below one, and it normalises styles, flags and custom
 * providers. The Fill helpers hold those three emptiness rules, and FillHosted applies them to one
 * hosted LLM section. The Normalize functions fold free text into a few accepted spellings, so
 * after ApplyDefaults the three style fields always hold one of them.
 */
#include "config/settings.h"

#include "base/strings.h"
#include "config/providers.h"

namespace talvor::config {
namespace {

constexpr std::string_view kDefaultLanguage = "auto";
constexpr std::int64_t kDefaultMaxRecordingSeconds = 120;
constexpr std::int64_t kDefaultLogMaxBackups = 7;
constexpr std::int64_t kDefaultLogRetentionDays = 14;
// The three model ids are repeated verbatim in the first-run YAML document, and a test decodes
// that document and compares it with the template, so changing one here needs the same change
// there.
constexpr std::string_view kDefaultClaudeModel = "claude-haiku-4-5-20251001";
constexpr std::string_view kDefaultOpenAIModel = "gpt-4o-mini";
constexpr std::string_view kDefaultGrokModel = "grok-4.20";

// The designated initialiser leaves base_url unset, so this helper only serves sections built
// without a base URL; cfg.grok is built by hand in DefaultsTemplate.
HostedLLMRaw HostedDefaults(std::string_view model) {
  return {.api_key = "",
          .model = std::string(model),
          .timeout_seconds = kDefaultLLMTimeoutSeconds,
          .max_output_tokens = kDefaultMaxOutputTokens};
}

void FillText(std::string& field, std::string_view fallback) {
  if (field.empty()) field = fallback;
}

// Replaces only an exact zero, so a negative timeout such as -5 is kept as it stands, unlike
// FillBelowOne.
void FillZero(std::int64_t& field, std::int64_t fallback) {
  if (field == 0) field = fallback;
}

// Replaces zero and every negative value, so a log_max_backups of -3 becomes 7.
void FillBelowOne(std::int64_t& field, std::int64_t fallback) {
  if (field < 1) field = fallback;
}

// Fills the model, timeout and output budget; api_key is not touched, so an empty key stays empty.
void FillHosted(HostedLLMRaw& section, std::string_view model) {
  FillText(section.model, model);
  FillZero(section.timeout_seconds, kDefaultLLMTimeoutSeconds);
  FillZero(section.max_output_tokens, kDefaultMaxOutputTokens);
}

}  // namespace

// Starts from a default-constructed Raw and sets the values a fresh install uses. Unlike
// ApplyDefaults, it also sets the unload timeout, history limit and hotkeys, and it leaves
// cfg.ollama and the six optional flags untouched.
Raw DefaultsTemplate() {
  Raw cfg;
  cfg.model = kDefaultModel;
  cfg.language = kDefaultLanguage;
  cfg.models_dir = kDefaultModelsDir;
  cfg.max_recording_seconds = kDefaultMaxRecordingSeconds;
  // ApplyDefaults never fills this or max_history_entries, so a loaded zero stays zero.
  cfg.model_unload_timeout_seconds = 60;
  cfg.max_history_entries = 500;
  cfg.log_level = kDefaultLogLevel;
  cfg.log_max_size_mb = kDefaultLogMaxSizeMB;
  cfg.log_max_backups = kDefaultLogMaxBackups;
  cfg.log_retention_days = kDefaultLogRetentionDays;
  cfg.hud_layout = "full";
  cfg.hud_style = "ribbon";
  cfg.tray_style = "full";
  cfg.claude = HostedDefaults(kDefaultClaudeModel);
  cfg.openai = HostedDefaults(kDefaultOpenAIModel);
  cfg.grok = {.api_key = "",
              .model = std::string(kDefaultGrokModel),
              .base_url = std::string(kXAIBaseURL),
              .timeout_seconds = kDefaultLLMTimeoutSeconds,
              .max_output_tokens = kDefaultMaxOutputTokens};
  cfg.hotkeys.toggle_recording = "option+space";
  cfg.hotkeys.cancel_recording = "esc";
  cfg.hotkeys.change_mode = "option+shift+k";
  return cfg;
}

// Running it again on its own output changes nothing, because filled fields are no longer empty
// and the flag pass below maps its own result back to itself.
void ApplyDefaults(Raw& cfg) {
  FillText(cfg.model, kDefaultModel);
  FillText(cfg.language, kDefaultLanguage);
  FillText(cfg.models_dir, kDefaultModelsDir);
  FillZero(cfg.max_recording_seconds, kDefaultMaxRecordingSeconds);

  FillText(cfg.log_level, kDefaultLogLevel);
  FillBelowOne(cfg.log_max_size_mb, kDefaultLogMaxSizeMB);
  FillBelowOne(cfg.log_max_backups, kDefaultLogMaxBackups);
  FillBelowOne(cfg.log_retention_days, kDefaultLogRetentionDays);

  // Each unset flag becomes true, and a flag already set to false stays false.
  for (std::optional<bool>* flag :
       {&cfg.sound_enabled, &cfg.notifications_enabled, &cfg.haptic_feedback, &cfg.smart_paste,
        &cfg.show_menu_bar, &cfg.show_recording_hud}) {
    if (!flag->has_value()) *flag = true;
  }
  // The menu bar item is always shown; the HUD is stored only when switched off.
  const bool show_hud = *cfg.show_recording_hud;
  // show_hud was read after the loop filled the flag, so the dereference never reads an empty
  // optional. The HUD flag ends as nullopt when on and false when off, and a second pass turns
  // nullopt into true and back again.
  cfg.show_menu_bar.reset();
  if (show_hud) {
    cfg.show_recording_hud.reset();
  } else {
    cfg.show_recording_hud = false;
  }

  // Style fields are normalised rather than filled, so an empty or unknown value such as wide
  // becomes the default spelling.
  cfg.hud_layout = NormalizeHUDLayout(cfg.hud_layout);
  cfg.hud_style = NormalizeHUDStyle(cfg.hud_style);
  cfg.tray_style = NormalizeTrayStyle(cfg.tray_style);

  FillHosted(cfg.claude, kDefaultClaudeModel);
  FillText(cfg.ollama.host, kDefaultOllamaHost);
  FillZero(cfg.ollama.timeout_seconds, kDefaultOllamaTimeoutSeconds);
  FillHosted(cfg.openai, kDefaultOpenAIModel);
  // cfg.grok is filled field by field because it also carries a base URL, which FillHosted does
  // not touch.
  FillText(cfg.grok.model, kDefaultGrokModel);
  FillText(cfg.grok.base_url, kXAIBaseURL);
  FillZero(cfg.grok.timeout_seconds, kDefaultLLMTimeoutSeconds);
  FillZero(cfg.grok.max_output_tokens, kDefaultMaxOutputTokens);

  // The list is replaced by its normalised form; in the tests, a provider named A comes back with
  // provider_id a.
  cfg.custom_llm_providers = NormalizeLLMProviders(cfg.custom_llm_providers);
}

// Trims and lower-cases first, so " Compact " gives compact; every other input, the empty string
// included, gives full.
std::string NormalizeHUDLayout(std::string_view s) {
  return base::TrimmedLower(s) == "compact" ? "compact" : "full";
}

std::string NormalizeHUDStyle(std::string_view s) {
  std::string v = base::TrimmedLower(s);
  // Returns the lower-cased copy, so Bars comes back as bars.
  if (v == "bars" || v == "orbs") return v;
  return "ribbon";
}

std::string NormalizeTrayStyle(std::string_view s) {
  const std::string v = base::TrimmedLower(s);
  // minimal is accepted as an alias and folded into compact.
  return v == "compact" || v == "minimal" ? "compact" : "full";
}

// Accepts full, compact and minimal in any case or padding, plus the empty string; wide is
// rejected, although NormalizeTrayStyle would turn it into full.
bool IsValidTrayStyle(std::string_view s) {
  const std::string v = base::TrimmedLower(s);
  return v.empty() || v == "full" || v == "compact" || v == "minimal";
}

}  // namespace talvor::config
