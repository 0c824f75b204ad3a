// The import of chosen sections of a portable settings file into the current settings.

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "base/quote.h"
#include "base/strings.h"
#include "config/llm_config.h"
#include "config/portable.h"
#include "config/providers.h"
#include "config/settings.h"

namespace talvor::config {
namespace {

// Sets the order in which NormalizePortableSections lists known keys, and so the order in which
// ApplyPortableSections copies sections.
constexpr std::string_view kKnownSections[] = {kPortableSectionGeneral, kPortableSectionHotkeys,
                                               kPortableSectionLLM, kPortableSectionGlobalText,
                                               kPortableSectionModes};

// Empties the three built-in keys, resets their clear flags to false and sets each status to not
// configured, so no key, clear flag or status from either record survives.
void ClearBuiltInCredentials(WebConfig& c) {
  const std::string not_configured(kCredentialNotConfigured);
  c.claude_api_key.clear();
  c.claude_api_key_clear = false;
  c.claude_credential_status = not_configured;
  c.openai_api_key.clear();
  c.openai_api_key_clear = false;
  c.openai_credential_status = not_configured;
  c.grok_api_key.clear();
  c.grok_api_key_clear = false;
  c.grok_credential_status = not_configured;
}

// show_menu_bar is copied here, but the cleaning that runs afterwards turns it back on.
void TakeGeneral(WebConfig& to, const WebConfig& from) {
  to.model = from.model;
  to.language = from.language;
  to.max_recording_seconds = from.max_recording_seconds;
  to.model_unload_timeout_seconds = from.model_unload_timeout_seconds;
  to.max_history_entries = from.max_history_entries;
  to.log_level = from.log_level;
  to.log_max_size_mb = from.log_max_size_mb;
  to.log_max_backups = from.log_max_backups;
  to.log_retention_days = from.log_retention_days;
  to.sound_enabled = from.sound_enabled;
  to.notifications_enabled = from.notifications_enabled;
  to.haptic_feedback = from.haptic_feedback;
  to.smart_paste = from.smart_paste;
  to.show_menu_bar = from.show_menu_bar;
  to.show_recording_hud = from.show_recording_hud;
  to.hud_layout = from.hud_layout;
  to.hud_style = from.hud_style;
  to.tray_style = from.tray_style;
  to.universal_clipboard = from.universal_clipboard;
  to.preserve_clipboard = from.preserve_clipboard;
}

void TakeHotkeys(WebConfig& to, const WebConfig& from) {
  to.hotkey_toggle = from.hotkey_toggle;
  to.hotkey_push_to_talk = from.hotkey_push_to_talk;
  to.hotkey_quick_capture = from.hotkey_quick_capture;
  to.hotkey_cancel = from.hotkey_cancel;
  to.hotkey_mode = from.hotkey_mode;
  to.hotkey_settings = from.hotkey_settings;
}

// Providers are replaced as a whole list. The built-in key fields of the target are then emptied,
// whichever side they came from.
void TakeLLM(WebConfig& to, const WebConfig& from) {
  to.llm_backend = from.llm_backend;
  to.claude_model = from.claude_model;
  to.claude_timeout_seconds = from.claude_timeout_seconds;
  to.claude_max_output_tokens = from.claude_max_output_tokens;
  to.openai_model = from.openai_model;
  to.openai_timeout_seconds = from.openai_timeout_seconds;
  to.openai_max_output_tokens = from.openai_max_output_tokens;
  to.grok_model = from.grok_model;
  to.grok_base_url = from.grok_base_url;
  to.grok_timeout_seconds = from.grok_timeout_seconds;
  to.grok_max_output_tokens = from.grok_max_output_tokens;
  to.ollama_model = from.ollama_model;
  to.ollama_host = from.ollama_host;
  to.ollama_timeout_seconds = from.ollama_timeout_seconds;
  to.custom_llm_providers = from.custom_llm_providers;
  ClearBuiltInCredentials(to);
}

void TakeGlobalText(WebConfig& to, const WebConfig& from) {
  to.replacements = from.replacements;
  to.vocabulary = from.vocabulary;
  to.prompt = from.prompt;
}

// The providers in force as the settings writer sees the current file's entries.
std::vector<LLMProviderRaw> AsFileEntries(const std::vector<WebLLMProvider>& providers) {
  std::vector<LLMProviderRaw> out;
  out.reserve(providers.size());
  for (const WebLLMProvider& p : providers) {
    // Everything but the key, its clear flag and the status is carried over.
    out.push_back({.name = p.name,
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
  return out;
}

}  // namespace

// Works on its own copy. It runs both on the raw import and on the merged result, so every merged
// record has the menu bar on, normalised styles and no keys, including fields that came from this
// Mac.
WebConfig SanitizeImportedWebConfig(WebConfig cfg) {
  cfg.show_menu_bar = true;
  cfg.hud_layout = NormalizeHUDLayout(cfg.hud_layout);
  cfg.hud_style = NormalizeHUDStyle(cfg.hud_style);
  cfg.tray_style = NormalizeTrayStyle(cfg.tray_style);
  ClearBuiltInCredentials(cfg);
  for (WebLLMProvider& p : cfg.custom_llm_providers) {
    p.api_key.clear();
    p.api_key_clear = false;
    // Provider clear flags go false here; ApplyPortableSections sets the ones it needs after this
    // call.
    p.credential_status = kCredentialNotConfigured;
  }
  // This works in one direction only: universal clipboard on forces preserve clipboard on, while
  // preserve on with universal off is left as it is.
  if (cfg.universal_clipboard) cfg.preserve_clipboard = true;
  return cfg;
}

// Trims each key, drops blank and duplicate keys, lists known keys in kKnownSections order and
// then unknown ones in first-seen order. Matching is case-sensitive, so {"zeta", "General",
// "hotkeys", "zeta", " alpha"} gives {"hotkeys", "zeta", "General", "alpha"}.
std::vector<std::string> NormalizePortableSections(const std::vector<std::string>& keys) {
  // These views point into keys, which outlives them here.
  std::vector<std::string_view> chosen;
  chosen.reserve(keys.size());
  for (const std::string& k : keys) {
    const std::string_view t = base::TrimSpace(k);
    if (!t.empty()) chosen.push_back(t);
  }
  const auto was_chosen = [&](std::string_view key) {
    return std::find(chosen.begin(), chosen.end(), key) != chosen.end();
  };

  std::vector<std::string> out;
  for (std::string_view known : kKnownSections) {
    if (was_chosen(known)) out.emplace_back(known);
  }
  for (std::string_view key : chosen) {
    if (std::find(out.begin(), out.end(), key) == out.end()) out.emplace_back(key);
  }
  return out;
}

// Returns, in ascending order, the indices into imported of the providers whose stored key must be
// cleared; all others keep it.
std::vector<std::size_t> ImportedProvidersWithoutStoredKeys(
    const std::vector<WebLLMProvider>& current, const std::vector<WebLLMProvider>& imported) {
  const std::vector<LLMProviderRaw> file = AsFileEntries(current);
  std::map<std::string, std::string, std::less<>> local_base;
  // Maps each local id, as normalisation leaves it, to its normalised address; a later duplicate
  // id overwrites an earlier one.
  for (const LLMProviderRaw& p : NormalizeLLMProviders(file)) local_base[p.provider_id] = p.base_url;

  // The writer files a provider under an id its file knows, else under the id of the file's
  // entry at the same position. Its file may hold entries that loading dropped, so positions
  // seen from here can be off: only a provider that this rule files under a local provider at
  // its very address keeps a stored key. Whatever account any other one ends up with loses its
  // key, so no stored key can reach an address this Mac does not already use.
  std::vector<bool> keeps(imported.size(), false);
  // page_index points back into imported. An imported provider that yields no entry stays false
  // and so loses its key.
  for (const WebProviderEntry& e : NormalizeWebLLMProviders(imported, file)) {
    auto it = local_base.find(e.entry.provider_id);
    // Both the id it is filed under and the exact address must match.
    if (it != local_base.end() && it->second == e.entry.base_url) keeps[e.page_index] = true;
  }
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < imported.size(); ++i) {
    if (!keeps[i]) out.push_back(i);
  }
  return out;
}

base::Result<WebConfig> ApplyPortableSections(const WebConfig& current, const WebConfig& imported,
                                              const std::vector<std::string>& sections) {
  // Cleaned first so that nothing copied from the import carries a key or a clear flag.
  const WebConfig from = SanitizeImportedWebConfig(imported);
  const std::vector<std::string> keys = NormalizePortableSections(sections);
  // An empty or blank-only choice is refused before anything is copied.
  if (keys.empty()) return base::NewError("at least one import section must be selected");

  // Starting from current keeps the unselected sections and the fields that no section covers,
  // such as logs_dir, watch_folders and rule_packages.
  WebConfig out = current;
  bool took_llm = false;
  // Known keys come first, so any unknown key is reached only after all known sections were
  // copied. The whole call then fails and returns no record.
  for (const std::string& key : keys) {
    if (key == kPortableSectionGeneral) {
      TakeGeneral(out, from);
    } else if (key == kPortableSectionHotkeys) {
      TakeHotkeys(out, from);
    } else if (key == kPortableSectionLLM) {
      TakeLLM(out, from);
      took_llm = true;
    } else if (key == kPortableSectionGlobalText) {
      TakeGlobalText(out, from);
    } else if (key == kPortableSectionModes) {
      out.modes = from.modes;
    } else {
      return base::Errorf("unsupported section {}", base::Quote(key));
    }
  }
  // Cleaning the merged record also changes local fields: a local menu bar switched off comes back
  // on, and local credential statuses reset.
  out = SanitizeImportedWebConfig(std::move(out));

  // A crafted file could name a local provider's id with its own address; the key stored for
  // the local address must not go there.
  if (took_llm) {
    for (std::size_t i : ImportedProvidersWithoutStoredKeys(current.custom_llm_providers,
                                                            out.custom_llm_providers)) {
      // Set after the cleaning above, which resets every provider clear flag to false.
      out.custom_llm_providers[i].api_key_clear = true;
    }
  }
  return out;
}

}  // namespace talvor::config
