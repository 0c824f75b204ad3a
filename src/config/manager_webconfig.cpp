// The settings page's road into config.yaml: the document of the settings in force, and the
// writer that every edit from inside the program goes through.

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/providers.h"
#include "config/repair.h"
#include "config/settings_yaml.h"
#include "config/web_config_credentials.h"
#include "config/web_config_document.h"

namespace talvor::config {

config::WebConfig Manager::WebConfig() const {
  Raw cfg;
  std::vector<RulePackage> rule_packages;
  {
    std::shared_lock lock(mu_);
    cfg = cfg_;
    rule_packages = RulePackagesLocked();
  }
  config::WebConfig out = WebConfigFromSettings(cfg, dir_);
  out.rule_packages = std::move(rule_packages);
  // The store may be the Keychain behind a system command: asked without the lock.
  out.claude_credential_status =
      ResolveCredentialValue(kClaudeAccount, cfg.claude.api_key, kClaudeEnv).status;
  out.openai_credential_status =
      ResolveCredentialValue(kOpenAIAccount, cfg.openai.api_key, kOpenAIEnv).status;
  out.grok_credential_status =
      ResolveCredentialValue(kGrokAccount, cfg.grok.api_key, kGrokEnv).status;
  for (std::size_t i = 0; i < out.custom_llm_providers.size(); ++i) {
    WebLLMProvider& p = out.custom_llm_providers[i];
    if (p.auth_mode == kAuthNone) {
      p.credential_status = kCredentialNotConfigured;
      continue;
    }
    const std::string account = std::string(kCustomAccountPrefix) + p.provider_id;
    p.credential_status =
        ResolveCredentialValue(account, cfg.custom_llm_providers[i].api_key, "").status;
  }
  return out;
}

base::Error Manager::WriteWebConfig(const config::WebConfig& record,
                                    const WebConfigWriteOptions& options) {
  if (!options.force) {
    std::shared_lock lock(mu_);
    if (status_.source != kStatusPrimary) return base::NewError(std::string(kFallbackSaveRefusal));
  }
  WebConfigFileWrite written = WriteWebConfigFile(record, options);
  if (!written.written) return written.err;
  if (base::Error err = ReloadAndNotifyChecked(path_)) {
    return base::Errorf("config: reload after WriteWebConfig: {}", err);
  }
  return written.err;
}

// Order of effects: everything that can fail without touching anything (validation, reading
// the current file, encoding) comes first; then the new keys are stored, the file replaced and
// the keys no longer used deleted. Takes no manager lock, so it may run under the community
// assets lock (a reload takes the two the other way round).
Manager::WebConfigFileWrite Manager::WriteWebConfigFile(const config::WebConfig& record,
                                                        const WebConfigWriteOptions& options) {
  config::WebConfig cfg = record;
  cfg.show_menu_bar = true;
  if (base::Error err = ValidateWebConfig(cfg)) return {.err = err};
  if (cfg.universal_clipboard) cfg.preserve_clipboard = true;

  // A broken file that repair replaces holds no settings in force: it reads as missing.
  WebConfigFileWrite out;
  if (!options.replace_broken_file) {
    if (base::Result<SecureFileContent> file =
            ReadSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind);
        file.ok()) {
      out.previous = std::move(file->content);
    } else if (!base::IsNotExist(file.error())) {
      return {.err = base::Errorf("config: read for WriteWebConfig: {}", file.error())};
    }
  }
  Raw current;
  if (base::Error err = DecodeSettingsYAML(out.previous.value_or(""), current)) {
    return {.err = base::Errorf("config: unmarshal for WriteWebConfig: {}", err)};
  }

  const std::vector<WebProviderEntry> providers =
      NormalizeWebLLMProviders(cfg.custom_llm_providers, current.custom_llm_providers);
  const Raw settings =
      SettingsToWrite(cfg, current, providers, !options.drop_legacy_rule_packages);
  base::Result<std::string> text = EncodeSettingsDocument(settings);
  if (!text.ok()) return {.err = text.error()};

  CredentialPlan plan = PlanCredentialUpdates(providers, current.custom_llm_providers, cfg);
  PlanInlineKeyMoves(plan, current);
  if (base::Error err = StoreCredentials(*creds_, plan.sets)) return {.err = err};
  if (base::Error err =
          options.replace_broken_file
              ? ReplaceBrokenSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind,
                                        *text)
              : WriteSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind, *text,
                                /*atomic=*/true)) {
    return {.err = base::Errorf("config: write for WriteWebConfig: {}", err)};
  }
  out.written = true;
  // The file no longer names these accounts. A delete that fails leaves a key unused but
  // still stored: the save is in force, and the failure is reported after the reload.
  out.err = DeleteCredentials(*creds_, plan.deletes);
  return out;
}

base::Error Manager::AssignAppToMode(std::string_view mode_id, mode::AppBinding binding) {
  config::WebConfig cfg = WebConfig();
  binding.bundle_id = base::TrimSpace(binding.bundle_id);
  binding.name = base::TrimSpace(binding.name);
  binding.path = base::TrimSpace(binding.path);
  if (binding.bundle_id.empty()) return base::NewError("app bundle_id is required");

  bool found = false;
  for (WebMode& m : cfg.modes) {
    std::erase_if(m.apps, [&](const mode::AppBinding& a) {
      return base::TrimSpace(a.bundle_id) == binding.bundle_id;
    });
    if (m.id == mode_id) {
      m.apps.push_back(binding);
      found = true;
    }
  }
  if (!found) return base::Errorf("mode {} not found", base::Quote(mode_id));
  return WriteWebConfig(cfg);
}

}  // namespace talvor::config
