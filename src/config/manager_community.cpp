// Where the community packages (rule and mode packages kept in community-assets.json) meet the
// settings. Packages are not read yet: a reload installs none, the legacy rule_packages list of
// config.yaml is kept as decoded, and the effective lists are the user's own.

#include "config/manager.h"

namespace talvor::config {

Manager::LoadedCommunityAssets Manager::LoadCommunityAssets() const { return {}; }

base::Result<std::vector<RulePackage>> Manager::NormalizeLegacyRulePackages(
    const std::vector<RulePackage>& packages) {
  return packages;
}

// Moving inline API keys into the credential store rewrites config.yaml through the settings
// document's writer, which does not exist yet; until then the keys stay where they are and
// are still found there.
base::Error Manager::MigrateLegacyCredentials() { return {}; }

// The legacy rule_packages list moves into community-assets.json with the packages.
base::Error Manager::MigrateInlineRulePackages() { return {}; }

std::vector<mode::Mode> Manager::EffectiveModesLocked() const { return ParseModes(cfg_.modes); }

std::vector<std::string> Manager::EffectiveVocabularyLocked() const {
  return NormalizedVocabulary(cfg_.vocabulary);
}

std::vector<mode::Replacement> Manager::EffectiveReplacementsLocked() const {
  std::vector<mode::Replacement> out;
  out.reserve(cfg_.replacements.size());
  for (const mode::Replacement& r : cfg_.replacements) {
    if (!r.disabled) out.push_back(r);
  }
  return out;
}

}  // namespace talvor::config
