/*
 * Normalises, validates and edits the list of installed rule packages, and moves single packages
 * in and out as JSON export documents. Every edit (install, enable, delete, legacy import) works
 * on a copy of the given list and returns it only after NormalizeInstalledRulePackages has
 * normalised each entry and checked that ids are unique; the caller's list is not changed, and an
 * error returns no list. DecodeRulePackageExport checks an export's kind and schema version and
 * normalises its manifest, and PreviewRulePackageImport reports what installing it would do.
 */
#include "config/rule_packages.h"

#include <set>
#include <utility>

#include "base/json_reader.h"
#include "base/clock.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/identifier.h"
#include "config/normalize.h"
#include "config/package_json.h"

namespace talvor::config {
namespace {

using base::Quote;
using base::json::ObjectReader;
using base::json::Value;

// The first package whose trimmed id is `id`; -1 when none.
std::ptrdiff_t FindRulePackage(const std::vector<RulePackage>& packages, std::string_view id) {
  // Stored ids are trimmed before comparing but id is not, so callers pass an already trimmed id.
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (base::TrimSpace(packages[i].id) == id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

base::Result<std::string> RequiredRulePackageID(std::string_view id) {
  std::string trimmed = base::Trimmed(id);
  // Whitespace-only ids count as missing.
  if (trimmed.empty()) return base::NewError("rule package id is required");
  return trimmed;
}

base::Error RulePackageNotFound(std::string_view id) {
  return base::Errorf("rule package {} not found", Quote(id));
}

// Same keys as ReadRulePackage except "enabled", which an exported manifest does not carry.
void ReadManifestFields(ObjectReader& r, RulePackageManifest& m) {
  r.Field("id", m.id);
  r.Field("name", m.name);
  r.Field("author", m.author);
  r.Field("description", m.description);
  r.Field("version", m.version);
  r.Field("vocabulary", m.vocabulary);
  ReadReplacements(r, m.replacements);
}

// The keys both forms share, with "enabled" after "version" when asked for.
Value PackageJSON(const RulePackageManifest& m, const bool* enabled) {
  // id and name are always written; the other text, vocabulary and replacements keys are left out
  // when empty, and "enabled" is written only when enabled points somewhere.
  Value v = Value::object();
  v["id"] = m.id;
  v["name"] = m.name;
  if (!m.author.empty()) v["author"] = m.author;
  if (!m.description.empty()) v["description"] = m.description;
  if (!m.version.empty()) v["version"] = m.version;
  if (enabled) v["enabled"] = *enabled;
  if (!m.vocabulary.empty()) v["vocabulary"] = m.vocabulary;
  if (!m.replacements.empty()) v["replacements"] = ReplacementsJSON(m.replacements);
  return v;
}

// Takes the manifest by value and moves every field out of it.
RulePackage Installed(RulePackageManifest m, bool enabled) {
  return RulePackage{.id = std::move(m.id),
                     .name = std::move(m.name),
                     .author = std::move(m.author),
                     .description = std::move(m.description),
                     .version = std::move(m.version),
                     .enabled = enabled,
                     .vocabulary = std::move(m.vocabulary),
                     .replacements = std::move(m.replacements)};
}

}  // namespace

std::vector<std::string> NormalizeVocabularyEntries(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& w : words) {
    // Blank entries are dropped while duplicates and order are kept, so {" a ", "", "a"} gives
    // {"a", "a"}.
    std::string_view trimmed = base::TrimSpace(w);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

base::Result<RulePackageManifest> NormalizeRulePackageManifest(const RulePackageManifest& m) {
  RulePackageManifest out;
  out.id = base::Trimmed(m.id);
  out.name = base::Trimmed(m.name);
  // The name is checked first because an empty id is derived from it.
  if (out.name.empty()) return base::NewError("rule package name is required");
  if (out.id.empty()) out.id = ModeIDFromName(out.name);
  // A derived id is checked too, so a name whose derived id is not kebab-case is rejected as well.
  if (!IsKebabCaseSlug(out.id)) {
    return base::Errorf("rule package id {} must be kebab-case", Quote(out.id));
  }
  out.version = base::Trimmed(m.version);
  out.vocabulary = NormalizeVocabularyEntries(m.vocabulary);
  // Replacements are copied unchanged and only validated.
  out.replacements = m.replacements;
  TALVOR_RETURN_IF_ERROR(ValidateReplacements("rule package", out.replacements));
  out.author = base::Trimmed(m.author);
  out.description = base::Trimmed(m.description);
  if (out.version.empty()) out.version = kDefaultPackageVersion;
  return out;
}

base::Result<RulePackage> NormalizeInstalledRulePackage(const RulePackageManifest& m,
                                                        bool enabled) {
  TALVOR_ASSIGN_OR_RETURN(RulePackageManifest normalized, NormalizeRulePackageManifest(m));
  return Installed(std::move(normalized), enabled);
}

base::Result<std::vector<RulePackage>> NormalizeInstalledRulePackages(
    const std::vector<RulePackage>& packages) {
  std::vector<RulePackage> out;
  out.reserve(packages.size());
  std::set<std::string, std::less<>> ids;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    auto p = NormalizeInstalledRulePackage(ManifestOf(packages[i]), packages[i].enabled);
    // Errors name the entry by its 1-based position, for example "rule package #2: rule package
    // name is required".
    if (!p.ok()) return base::Errorf("rule package #{}: {}", i + 1, p.error());
    // Ids are compared after normalisation, so " a " and "a" collide; the first error ends the
    // run.
    if (!ids.insert(p->id).second) {
      return base::Errorf("duplicate rule package id {}", Quote(p->id));
    }
    out.push_back(std::move(p).value());
  }
  return out;
}

RulePackageManifest ManifestOf(const RulePackage& p) {
  return RulePackageManifest{.id = p.id,
                             .name = p.name,
                             .author = p.author,
                             .description = p.description,
                             .version = p.version,
                             .vocabulary = p.vocabulary,
                             .replacements = p.replacements};
}

base::Result<RulePackageExport> BuildRulePackageExport(const RulePackageManifest& m,
                                                       base::Time exported_at) {
  TALVOR_ASSIGN_OR_RETURN(RulePackageManifest normalized, NormalizeRulePackageManifest(m));
  // A zero time means now, from the system clock; the time is written in UTC as RFC 3339.
  if (exported_at.IsZero()) exported_at = base::SystemClock().Now();
  return RulePackageExport{.exported_at = exported_at.UTC().Format(base::kRFC3339),
                           .package = std::move(normalized)};
}

base::Result<std::string> RulePackageExport::JSON() const {
  Value v = Value::object();
  v["kind"] = kind;
  v["version"] = version;
  v["exported_at"] = exported_at;
  // The package is written in manifest form, so it has no "enabled" key.
  v["package"] = ToJSON(package);
  return base::json::MarshalIndent(v, "", "  ");
}

base::Result<RulePackageManifest> DecodeRulePackageExport(std::string_view bytes) {
  // An empty kind and version 0 replace the struct's defaults, so a document missing either key
  // fails the checks below instead of passing with the defaults.
  RulePackageExport doc{.kind = "", .version = 0};
  TALVOR_RETURN_IF_ERROR(DecodeSingleObject(
      bytes, "invalid rule package JSON", "rule package must contain a single JSON object",
      [&doc](const Value& value) {
        ObjectReader r(value, "config.RulePackageExport");
        r.Field("kind", doc.kind);
        r.Field("version", doc.version);
        r.Field("exported_at", doc.exported_at);
        ObjectReader package = r.Object("package", "config.RulePackageManifest");
        ReadManifestFields(package, doc.package);
        return r.Finish();
      }));
  // The kind is compared trimmed, the schema version exactly.
  if (base::TrimSpace(doc.kind) != kRulePackageKind) {
    return base::Errorf("unsupported rule package kind {}", Quote(doc.kind));
  }
  if (doc.version != kRulePackageSchemaVersion) {
    return base::Errorf("unsupported rule package schema version {}", doc.version);
  }
  return NormalizeRulePackageManifest(doc.package);
}

base::Result<RulePackagePreview> PreviewRulePackageImport(
    std::string_view bytes, const std::vector<RulePackage>& installed) {
  TALVOR_ASSIGN_OR_RETURN(RulePackageManifest m, DecodeRulePackageExport(bytes));
  RulePackagePreview preview;
  // A new package would be installed enabled; one already installed under the same id keeps its
  // current enabled state.
  preview.package = Installed(std::move(m), true);
  const std::ptrdiff_t existing = FindRulePackage(installed, preview.package.id);
  preview.installed = existing >= 0;
  preview.action = preview.installed ? kPackageActionUpdate : kPackageActionInstall;
  if (preview.installed) preview.package.enabled = installed[existing].enabled;
  // Counts are taken after normalisation, so blank vocabulary entries are not counted.
  preview.vocabulary_count = static_cast<std::int64_t>(preview.package.vocabulary.size());
  preview.replacement_count = static_cast<std::int64_t>(preview.package.replacements.size());
  return preview;
}

base::Result<std::vector<RulePackage>> InstallRulePackage(
    const std::vector<RulePackage>& installed, const RulePackageManifest& m, bool /*enabled*/) {
  // A new package is added enabled at the end; one matching an installed id replaces it in place
  // and keeps that entry's enabled state.
  TALVOR_ASSIGN_OR_RETURN(RulePackage p, NormalizeInstalledRulePackage(m, true));
  std::vector<RulePackage> next = installed;
  const std::ptrdiff_t existing = FindRulePackage(next, p.id);
  if (existing >= 0) {
    p.enabled = next[existing].enabled;
    next[existing] = std::move(p);
  } else {
    next.push_back(std::move(p));
  }
  // The whole list is renormalised, so an invalid or duplicate entry already in installed also
  // makes the install fail.
  return NormalizeInstalledRulePackages(next);
}

base::Result<std::vector<RulePackage>> SetRulePackageEnabled(
    const std::vector<RulePackage>& installed, std::string_view id, bool enabled) {
  TALVOR_ASSIGN_OR_RETURN(std::string wanted, RequiredRulePackageID(id));
  const std::ptrdiff_t i = FindRulePackage(installed, wanted);
  // After trimming, "  x " finds the package with id "x".
  if (i < 0) return RulePackageNotFound(wanted);
  std::vector<RulePackage> next = installed;
  next[i].enabled = enabled;
  return NormalizeInstalledRulePackages(next);
}

base::Result<std::vector<RulePackage>> DeleteRulePackage(
    const std::vector<RulePackage>& installed, std::string_view id) {
  TALVOR_ASSIGN_OR_RETURN(std::string wanted, RequiredRulePackageID(id));
  const std::ptrdiff_t i = FindRulePackage(installed, wanted);
  if (i < 0) return RulePackageNotFound(wanted);
  std::vector<RulePackage> next = installed;
  // Later packages keep their order.
  next.erase(next.begin() + i);
  return NormalizeInstalledRulePackages(next);
}

base::Result<std::vector<RulePackage>> InstallLegacyRulePackages(
    const std::vector<RulePackage>& installed, const std::vector<RulePackage>& legacy) {
  std::vector<RulePackage> out = installed;
  for (const RulePackage& p : legacy) {
    // Each legacy package goes through InstallRulePackage in turn, so one whose id is already
    // installed replaces it in place; the first failure returns its error and discards the partial
    // result.
    TALVOR_ASSIGN_OR_RETURN(out, InstallRulePackage(out, ManifestOf(p), p.enabled));
  }
  return out;
}

// Reads the installed form, which, unlike the manifest, includes "enabled".
void ReadRulePackage(ObjectReader& r, RulePackage& p) {
  r.Field("id", p.id);
  r.Field("name", p.name);
  r.Field("author", p.author);
  r.Field("description", p.description);
  r.Field("version", p.version);
  r.Field("enabled", p.enabled);
  r.Field("vocabulary", p.vocabulary);
  ReadReplacements(r, p.replacements);
}

// ManifestOf copies the package, and PackageJSON then adds "enabled".
Value ToJSON(const RulePackage& p) { return PackageJSON(ManifestOf(p), &p.enabled); }

Value ToJSON(const RulePackageManifest& m) { return PackageJSON(m, nullptr); }

// The preview repeats kind and version beside the package, which is written in installed form with
// its "enabled" state.
Value ToJSON(const RulePackagePreview& p) {
  Value v = Value::object();
  v["kind"] = p.kind;
  v["version"] = p.version;
  v["package"] = ToJSON(p.package);
  v["vocabulary_count"] = p.vocabulary_count;
  v["replacement_count"] = p.replacement_count;
  v["installed"] = p.installed;
  v["action"] = p.action;
  return v;
}

}  // namespace talvor::config
