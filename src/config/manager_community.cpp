// Where the community packages (rule and mode packages kept in community-assets.json) meet the
// settings: every reload reads the file, the effective modes, vocabulary and replacements merge
// the packages in, and package changes write the file and reload.

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "config/envelope.h"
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

std::pair<config::WebConfig, bool> Manager::WebConfigWithInlineKeys() const {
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
  bool any = false;
  const auto carry = [&any](std::string& field, std::string_view inline_key) {
    if (base::TrimSpace(inline_key).empty()) return;
    field = inline_key;
    any = true;
  };
  carry(record.claude_api_key, claude.api_key);
  carry(record.openai_api_key, openai.api_key);
  carry(record.grok_api_key, grok.api_key);
  for (const LLMProviderRaw& p : providers) {
    for (WebLLMProvider& w : record.custom_llm_providers) {
      if (w.provider_id == p.provider_id) carry(w.api_key, p.api_key);
    }
  }
  return {std::move(record), any};
}

// Keys written into config.yaml move into the credential store: the write stores them first,
// then replaces the file without them. A failed write leaves them in both places, and the next
// load stores them again.
base::Error Manager::MigrateLegacyCredentials() {
  auto [record, any] = WebConfigWithInlineKeys();
  if (!any) return {};
  return WriteWebConfig(record, {.force = true});
}

// The legacy rule_packages list moves into community-assets.json, then leaves config.yaml
// through the settings document's write. The packages are in the assets file before the list
// leaves, and installing the list again over them changes nothing, so a failure between the
// two writes loses nothing and the next load finishes the move. Once the assets file holds
// them, the list goes also when only its last-good copy failed: keeping it would install the
// old copies over the user's later changes at every start.
base::Error Manager::MigrateInlineRulePackages() {
  std::vector<RulePackage> legacy;
  {
    std::shared_lock lock(mu_);
    if (status_.source != kStatusPrimary) return {};
    legacy = cfg_.rule_packages;
  }
  if (legacy.empty()) return {};
  const CommunityAssetsWriteResult moved = WriteCommunityAssetsChange(
      [&legacy](CommunityAssets& assets) {
        TALVOR_ASSIGN_OR_RETURN(assets.rule_packages,
                                InstallLegacyRulePackages(assets.rule_packages, legacy));
        return base::Error();
      });
  if (!moved.primary_written) return moved.err;
  ReloadAndNotify(path_);
  // Not forced: should config.yaml have stopped loading meanwhile, it is not rewritten from
  // the settings that were in force before.
  base::Error dropped = WriteWebConfig(WebConfigWithInlineKeys().first,
                                       {.force = false, .drop_legacy_rule_packages = true});
  return moved.err ? moved.err : dropped;
}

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

CommunityAssetsWriteResult Manager::WriteCommunityAssetsChange(
    const std::function<base::Error(CommunityAssets&)>& change) {
  {
    std::shared_lock lock(mu_);
    if (assets_status_.source != kCommunityAssetsPrimary) {
      return {false, base::NewError(std::string(kCommunityAssetsChangeRefusal))};
    }
  }
  // No manager lock is held from here on: a reload takes the write lock and may wait for the
  // assets lock.
  return UpdateCommunityAssets(dir_, creds_.get(), change);
}

base::Error Manager::ChangeCommunityAssets(
    const std::function<base::Error(CommunityAssets&)>& change) {
  const CommunityAssetsWriteResult written = WriteCommunityAssetsChange(change);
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

base::Error Manager::InstallModePackage(const CommunityModePackage& package,
                                       bool transfer_bindings) {
  const auto install = [&package](const std::vector<CommunityModePackage>& list) {
    return InstallCommunityModePackage(list, package);
  };
  if (!transfer_bindings) return UpdateModePackages(install);

  TALVOR_ASSIGN_OR_RETURN(const CommunityModePackage normalized,
                          NormalizeInstalledModePackage(package));
  {
    std::shared_lock lock(mu_);
    if (status_.source != kStatusPrimary) return base::NewError(std::string(kFallbackSaveRefusal));
  }
  // Read before the assets lock is taken: the manager's lock is never taken under it.
  const config::WebConfig document = WebConfigWithInlineKeys().first;
  std::vector<mode::Mode> local_modes;
  local_modes.reserve(document.modes.size());
  for (const WebMode& m : document.modes) local_modes.push_back(WebModeToRuntimeMode(m));

  WebConfigFileWrite transferred;
  CommunityAssetsWriteResult written =
      WriteCommunityAssetsChange([&](CommunityAssets& assets) -> base::Error {
        TALVOR_ASSIGN_OR_RETURN(assets.mode_packages, install(assets.mode_packages));
        // The package as installed: an update keeps the activation overrides it had, and
        // those decide which bindings it asks for.
        const auto it = std::find_if(
            assets.mode_packages.begin(), assets.mode_packages.end(),
            [&normalized](const CommunityModePackage& p) { return p.id == normalized.id; });
        if (it == assets.mode_packages.end()) return {};
        const std::vector<CommunityModeBindingConflict> conflicts =
            ResolveCommunityModeBindingConflicts(local_modes, *it);
        if (conflicts.empty()) return {};
        TALVOR_ASSIGN_OR_RETURN(const config::WebConfig next,
                                RemoveTransferredCommunityModeBindings(document, conflicts));
        transferred = WriteWebConfigFile(next, {});
        return transferred.written ? base::Error() : transferred.err;
      });

  if (transferred.written && !written.primary_written) {
    // The package is not installed: the bindings go back to the user's modes.
    base::Error restored;
    if (transferred.previous) {
      restored = WriteSecureFile(path_, creds_.get(), kConfigKeyAccount, kConfigFileKind,
                                 *transferred.previous, /*atomic=*/true);
    } else {
      WebConfigFileWrite rewritten = WriteWebConfigFile(document, {});
      if (!rewritten.written) restored = rewritten.err;
    }
    if (restored) {
      written.err = base::Errorf("{}; config.yaml could not be put back: {}", written.err,
                                 restored);
    }
  }
  if (transferred.written || written.primary_written) ReloadAndNotify(path_);
  return written.err ? written.err : transferred.err;
}

}  // namespace talvor::config
