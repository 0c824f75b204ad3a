// Where the community packages (rule and mode packages kept in community-assets.json) meet the
// settings: every reload reads the file, the effective modes, vocabulary and replacements merge
// the packages in, and package changes write the file and reload.

#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "config/manager.h"
#include "config/merge.h"
#include "config/mode_sources.h"
#include "config/rule_packages.h"

namespace talvor::config {

LoadedCommunityAssets Manager::LoadCommunityAssets() const {
  return config::LoadCommunityAssets(dir_, creds_.get());
}

base::Result<std::vector<RulePackage>> Manager::NormalizeLegacyRulePackages(
    const std::vector<RulePackage>& packages) {
  return NormalizeInstalledRulePackages(packages);
}

// Keys written into config.yaml move into the credential store: stored first, then the file
// is written anew without them. A failed write leaves them in both places, and the next load
// stores them again.
base::Error Manager::MigrateLegacyCredentials() {
  HostedLLMRaw claude, openai;
  GrokRaw grok;
  std::vector<LLMProviderRaw> providers;
  {
    std::shared_lock lock(mu_);
    claude = cfg_.claude;
    openai = cfg_.openai;
    grok = cfg_.grok;
    providers = cfg_.custom_llm_providers;
  }
  config::WebConfig record = WebConfig();

  bool stored = false;
  const std::pair<std::string_view, std::string_view> builtin[] = {
      {kClaudeAccount, claude.api_key},
      {kOpenAIAccount, openai.api_key},
      {kGrokAccount, grok.api_key},
  };
  for (const auto& [account, key] : builtin) {
    const std::string_view v = base::TrimSpace(key);
    if (v.empty()) continue;
    TALVOR_RETURN_IF_ERROR(creds_->Set(account, v));
    stored = true;
  }
  for (const LLMProviderRaw& p : providers) {
    const std::string_view v = base::TrimSpace(p.api_key);
    if (v.empty()) continue;
    TALVOR_RETURN_IF_ERROR(creds_->Set(std::string(kCustomAccountPrefix) + p.provider_id, v));
    for (WebLLMProvider& w : record.custom_llm_providers) {
      if (w.provider_id == p.provider_id) w.api_key.clear();
    }
    stored = true;
  }
  if (!stored) return {};
  return WriteWebConfig(record, {.force = true});
}

// The legacy rule_packages list moves into community-assets.json and then leaves config.yaml
// through the settings document's forced write, which does not exist yet. Moving the packages
// without removing the list would reinstall the old copies over the user's updates at every
// start, so until then nothing moves: the legacy list still counts while none is installed.
base::Error Manager::MigrateInlineRulePackages() { return {}; }

const std::vector<RulePackage>& Manager::RulePackagesLocked() const {
  return assets_.rule_packages.empty() ? cfg_.rule_packages : assets_.rule_packages;
}

std::vector<mode::Mode> Manager::EffectiveModesLocked() const {
  return EffectiveModesFromSources(ParseModes(cfg_.modes), assets_.mode_packages);
}

std::vector<std::string> Manager::EffectiveVocabularyLocked() const {
  return EffectiveVocabularyFromPackages(RulePackagesLocked(), cfg_.vocabulary);
}

std::vector<mode::Replacement> Manager::EffectiveReplacementsLocked() const {
  return EffectiveReplacementsFromPackages(RulePackagesLocked(), cfg_.replacements);
}

base::Error Manager::ChangeCommunityAssets(
    const std::function<base::Error(CommunityAssets&)>& change) {
  {
    std::shared_lock lock(mu_);
    if (assets_status_.source != kCommunityAssetsPrimary) {
      return base::NewError(std::string(kCommunityAssetsChangeRefusal));
    }
  }
  // No manager lock is held from here on: a reload takes the write lock and may wait for the
  // assets lock.
  const CommunityAssetsWriteResult written = UpdateCommunityAssets(dir_, creds_.get(), change);
  if (written.primary_written) ReloadAndNotify(path_);
  return written.err;
}

base::Error Manager::UpdateRulePackages(const RulePackagesChange& change) {
  return ChangeCommunityAssets([&change](CommunityAssets& assets) {
    TALVOR_ASSIGN_OR_RETURN(assets.rule_packages, change(assets.rule_packages));
    return base::Error();
  });
}

base::Error Manager::UpdateModePackages(const ModePackagesChange& change) {
  return ChangeCommunityAssets([&change](CommunityAssets& assets) {
    TALVOR_ASSIGN_OR_RETURN(assets.mode_packages, change(assets.mode_packages));
    return base::Error();
  });
}

base::Error Manager::ReplaceRulePackages(const std::vector<RulePackage>& packages) {
  return UpdateRulePackages(
      [&packages](const std::vector<RulePackage>&) -> base::Result<std::vector<RulePackage>> {
        return packages;
      });
}

base::Error Manager::ReplaceModePackages(const std::vector<CommunityModePackage>& packages) {
  return UpdateModePackages(
      [&packages](const std::vector<CommunityModePackage>&)
          -> base::Result<std::vector<CommunityModePackage>> { return packages; });
}

}  // namespace talvor::config
