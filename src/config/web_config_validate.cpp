/*
 * Checks a settings-page WebConfig and returns the first problem found as a base::Error, or an
 * empty error when every check passes. The simple choice fields are tested here against fixed word
 * lists. Hotkeys, rule packages, model and mode compatibility, modes, watch folders and custom LLM
 * provider URLs go to the config and models helpers, and their errors are passed on unchanged.
 * When several fields are wrong, the order of the checks decides which message is shown.
 */
#include <string>

#include "base/strings.h"
#include "config/hotkeys.h"
#include "config/mode_sources.h"
#include "config/normalize.h"
#include "config/providers.h"
#include "config/rule_packages.h"
#include "config/web_config.h"
#include "languages/languages.h"
#include "models/catalog.h"
#include "models/compat.h"

namespace talvor::config {
namespace {

// Compares the TrimmedLower form of s with the allowed words, so allowed must hold lower-case
// words. An empty result passes as unset.
bool BlankOrOneOf(std::string_view s, std::initializer_list<std::string_view> allowed) {
  const std::string v = base::TrimmedLower(s);
  if (v.empty()) return true;
  for (std::string_view a : allowed) {
    if (v == a) return true;
  }
  return false;
}

// A model that knows one language only refuses a global language other than that one.
base::Error CheckModelLanguage(std::string_view model_id, std::string_view language) {
  const models::Definition* def = models::Find(model_id);
  // No restriction applies to a model that models::Find does not know, or to one that allows zero
  // or several languages.
  if (!def || def->allowed_languages.size() != 1) return {};
  const std::string& only = def->allowed_languages.front();
  const std::string lang = base::TrimmedLower(language);
  // Empty, "auto" and the model's own language pass. Any other code fails with a message that
  // names the model's one language by its display name.
  if (lang.empty() || lang == "auto" || lang == only) return {};
  const std::string name = languages::DisplayName(only);
  return base::Errorf(
      "{} only supports {} — change Primary Language to {} or Auto-detect, or switch to a "
      "multilingual model",
      def->display_name, name, name);
}

}  // namespace

base::Error ValidateWebConfig(const WebConfig& cfg) {
  if (!BlankOrOneOf(cfg.log_level, {"info", "debug"})) {
    return base::NewError("log level must be info or debug");
  }
  if (cfg.log_max_size_mb < 0) return base::NewError("log max size must be at least 1 MB");
  if (cfg.log_max_backups < 0) return base::NewError("log backups must be at least 1");
  if (cfg.log_retention_days < 0) return base::NewError("log retention days must be at least 1");
  if (!BlankOrOneOf(cfg.hud_layout, {"full", "compact"})) {
    return base::NewError("hud layout must be full or compact");
  }
  if (!BlankOrOneOf(cfg.hud_style, {"ribbon", "bars", "orbs"})) {
    return base::NewError("hud animation must be ribbon, bars, or orbs");
  }
  if (!IsValidTrayStyle(cfg.tray_style)) return base::NewError("tray style must be full or compact");
  TALVOR_RETURN_IF_ERROR(ValidateReplacements("global", cfg.replacements));

  ParsedCombos combos =
      ParseCombos(cfg.hotkey_toggle, cfg.hotkey_cancel, cfg.hotkey_mode, cfg.hotkey_settings);
  // Only the first hotkey combo error is reported.
  if (!combos.errors.empty()) return combos.errors.front();
  TALVOR_RETURN_IF_ERROR(
      NormalizeModifierOrComboBinding("push to talk", cfg.hotkey_push_to_talk).error());
  TALVOR_RETURN_IF_ERROR(
      NormalizeModifierOrComboBinding("quick capture", cfg.hotkey_quick_capture).error());

  TALVOR_RETURN_IF_ERROR(NormalizeInstalledRulePackages(cfg.rule_packages).error());

  // The global model and language pair is checked before each mode is checked against it.
  TALVOR_RETURN_IF_ERROR(CheckModelLanguage(cfg.model, cfg.language));
  for (const WebMode& m : cfg.modes) {
    TALVOR_RETURN_IF_ERROR(
        models::CheckModeCompatibilityWithGlobal(cfg.model, cfg.language, WebModeToRuntimeMode(m)));
  }

  // Modes are converted to ModeRaw and normalized first, and validation runs on the normalized
  // list. A normalize failure returns before validation runs.
  base::Result<std::vector<ModeRaw>> modes = NormalizeModeRaws(WebModesToRaws(cfg.modes));
  if (!modes.ok()) return modes.error();
  TALVOR_RETURN_IF_ERROR(ValidateNormalizedModeRaws(*modes));

  base::Result<std::vector<WatchFolderRaw>> folders =
      NormalizeWatchFolderRaws(NormalizeWebWatchFolders(cfg.watch_folders));
  if (!folders.ok()) return folders.error();
  TALVOR_RETURN_IF_ERROR(ValidateNormalizedWatchFolderRaws(*folders));

  // Providers are checked in list order, and the first bad base URL stops validation.
  for (const WebLLMProvider& p : cfg.custom_llm_providers) {
    TALVOR_RETURN_IF_ERROR(ValidateLLMProviderBaseURL(p.name, p.base_url));
  }
  return {};
}

}  // namespace talvor::config
