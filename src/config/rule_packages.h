#pragma once

// Rule packages: named, versioned bundles of vocabulary and replacements that a user exports to
// a file, previews, installs, switches on and off and removes. Every operation is a function of
// its arguments: lists given in are never changed, results are new lists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_reader.h"
#include "base/result.h"
#include "base/time.h"
#include "config/settings.h"
#include "mode/mode.h"

namespace talvor::config {

inline constexpr std::string_view kRulePackageKind = "talvor-rule-package";
inline constexpr std::int64_t kRulePackageSchemaVersion = 1;
inline constexpr std::string_view kDefaultPackageVersion = "1.0.0";

inline constexpr std::string_view kPackageActionInstall = "install";
inline constexpr std::string_view kPackageActionUpdate = "update";

// A rule package as exported: the installed form without the enabled flag.
struct RulePackageManifest {
  std::string id{};
  std::string name{};
  std::string author{};
  std::string description{};
  std::string version{};
  std::vector<std::string> vocabulary{};
  std::vector<mode::Replacement> replacements{};

  bool operator==(const RulePackageManifest&) const = default;
};

// The rule-package file.
struct RulePackageExport {
  std::string kind{kRulePackageKind};
  std::int64_t version = kRulePackageSchemaVersion;
  std::string exported_at{};  // RFC 3339, UTC, whole seconds
  RulePackageManifest package{};

  // Two-space indented, no trailing newline.
  base::Result<std::string> JSON() const;
};

// What installing a rule-package file would do.
struct RulePackagePreview {
  std::string kind{kRulePackageKind};
  std::int64_t version = kRulePackageSchemaVersion;
  RulePackage package{};  // as it would be installed
  std::int64_t vocabulary_count = 0;
  std::int64_t replacement_count = 0;
  bool installed = false;  // a package with this id is installed
  std::string action{};    // kPackageActionInstall or kPackageActionUpdate

  bool operator==(const RulePackagePreview&) const = default;
};

// Every entry trimmed, blanks dropped, order and duplicates kept.
std::vector<std::string> NormalizeVocabularyEntries(const std::vector<std::string>& words);

// Trims the texts, derives a missing id from the name, checks the id and the replacements and
// gives an empty version "1.0.0". Replacement texts are kept as they are.
base::Result<RulePackageManifest> NormalizeRulePackageManifest(const RulePackageManifest& m);

// The manifest normalised, with the given enabled flag.
base::Result<RulePackage> NormalizeInstalledRulePackage(const RulePackageManifest& m,
                                                        bool enabled);
// Each package normalised ("rule package #<n>: ..."); ids must be unique.
base::Result<std::vector<RulePackage>> NormalizeInstalledRulePackages(
    const std::vector<RulePackage>& packages);

RulePackageManifest ManifestOf(const RulePackage& p);

// A zero time means now.
base::Result<RulePackageExport> BuildRulePackageExport(const RulePackageManifest& m,
                                                       base::Time exported_at);

// Reads a rule-package file strictly (unknown keys refused at any depth, one JSON object only)
// and returns its normalised manifest.
base::Result<RulePackageManifest> DecodeRulePackageExport(std::string_view bytes);

base::Result<RulePackagePreview> PreviewRulePackageImport(
    std::string_view bytes, const std::vector<RulePackage>& installed);

// Installs or updates in place. A new package comes in enabled; an update keeps the installed
// package's enabled flag (the flag passed is not used, as the package is enabled either way).
base::Result<std::vector<RulePackage>> InstallRulePackage(
    const std::vector<RulePackage>& installed, const RulePackageManifest& m, bool enabled);

base::Result<std::vector<RulePackage>> SetRulePackageEnabled(
    const std::vector<RulePackage>& installed, std::string_view id, bool enabled);

base::Result<std::vector<RulePackage>> DeleteRulePackage(
    const std::vector<RulePackage>& installed, std::string_view id);

// The legacy rule_packages list of config.yaml installed over the installed list, in order: a
// package new to the list comes in enabled, one already installed keeps its enabled flag.
base::Result<std::vector<RulePackage>> InstallLegacyRulePackages(
    const std::vector<RulePackage>& installed, const std::vector<RulePackage>& legacy);

// JSON forms. The installed form carries "enabled"; the manifest does not.
base::json::Value ToJSON(const RulePackage& p);
base::json::Value ToJSON(const RulePackageManifest& m);
base::json::Value ToJSON(const RulePackagePreview& p);

// Reads the installed form strictly, for the files that carry installed packages.
void ReadRulePackage(base::json::ObjectReader& r, RulePackage& p);

}  // namespace talvor::config
