/*
 * Normalises, validates, exports, decodes, previews and edits community mode packages. Each edit
 * copies the installed list, changes the copy and passes it to
 * NormalizeCommunityModeAssetsAfterMutation, which renormalises every package, rejects duplicate
 * ids and checks the enabled packages' bindings against each other. A failure anywhere returns an
 * error and no list. Decoding reads the file strictly, checks kind and schema version, and
 * normalises the manifest; preview and install both carry an already installed package's enabled
 * flag and overrides.
 */
#include "config/mode_packages.h"

#include <set>
#include <utility>

#include "base/clock.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/identifier.h"
#include "config/mode_sources.h"
#include "config/normalize.h"
#include "config/package_json.h"
#include "config/rule_packages.h"
#include "mode/json.h"

namespace talvor::config {
namespace {

using base::Quote;
using base::json::ObjectReader;
using base::json::Value;

// The id is used as given; callers trim it first. For example "notes" gives "community-notes".
std::string CommunityModeID(std::string_view package_id) {
  if (package_id.empty()) return std::string(kCommunityModeIDPrefix) + "mode";
  return std::string(kCommunityModeIDPrefix) + std::string(package_id);
}

// Stored ids are trimmed before comparing, but `id` is not, so callers pass a trimmed id; the
// first match wins and -1 means none.
std::ptrdiff_t FindModePackage(const std::vector<CommunityModePackage>& packages,
                               std::string_view id) {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (base::TrimSpace(packages[i].id) == id) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

base::Result<std::string> RequiredModePackageID(std::string_view id) {
  std::string trimmed = base::Trimmed(id);
  if (trimmed.empty()) return base::NewError("mode package id is required");
  return trimmed;
}

base::Error ModePackageNotFound(std::string_view id) {
  return base::Errorf("mode package {} not found", Quote(id));
}

// Field-by-field copies that let the shared ModeRaw normalisation and validation run on a WebMode
// and convert back; FromModeRaw takes its argument by value so the strings can be moved.
ModeRaw ToModeRaw(const WebMode& m) {
  return ModeRaw{.id = m.id,
                 .name = m.name,
                 .language = m.language,
                 .translate = m.translate,
                 .is_private = m.is_private,
                 .prompt = m.prompt,
                 .vocabulary = m.vocabulary,
                 .replacements = m.replacements,
                 .apps = m.apps};
}

WebMode FromModeRaw(ModeRaw m) {
  return WebMode{.id = std::move(m.id),
                 .name = std::move(m.name),
                 .language = std::move(m.language),
                 .translate = m.translate,
                 .is_private = m.is_private,
                 .prompt = std::move(m.prompt),
                 .vocabulary = std::move(m.vocabulary),
                 .replacements = std::move(m.replacements),
                 .apps = std::move(m.apps)};
}

// The metadata keys both forms share, up to and including "version".
Value MetadataJSON(const std::string& id, const std::string& name, const std::string& author,
                   const std::string& description, const std::string& version) {
  Value v = Value::object();
  v["id"] = id;
  v["name"] = name;
  if (!author.empty()) v["author"] = author;
  if (!description.empty()) v["description"] = description;
  if (!version.empty()) v["version"] = version;
  return v;
}

// The key is omitted entirely when there are no conflicts.
void AddConflictsJSON(Value& v, const std::vector<CommunityModeBindingConflict>& conflicts) {
  if (conflicts.empty()) return;
  Value list = Value::array();
  for (const CommunityModeBindingConflict& c : conflicts) list.push_back(ToJSON(c));
  v["binding_conflicts"] = std::move(list);
}

}  // namespace

std::string SlugifyID(std::string_view text) {
  // Lower-casing first matters: a few non-ASCII capitals (the Kelvin sign) lower-case to ASCII.
  const std::string lowered = base::ToLower(base::TrimSpace(text));
  std::string out;
  out.reserve(lowered.size());
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    } else if (out.empty() || out.back() != '-') {
      // Every byte of a multi-byte character lands here; the run still gives one hyphen.
      out.push_back('-');
    }
  }
  // Runs of separators collapse into one hyphen and only the ends are stripped. For example "--a
  // b--" becomes "-a-b-" and then "a-b", while input made only of symbols gives "".
  return std::string(base::Trim(out, "-"));
}

// Only these four texts are trimmed here; the rest is left to NormalizeModeRaws, which is given a
// one-element list and whose first result is returned.
base::Result<WebMode> NormalizeCommunityModeWebMode(const WebMode& m) {
  WebMode trimmed = m;
  trimmed.id = base::Trimmed(m.id);
  trimmed.name = base::Trimmed(m.name);
  trimmed.language = base::Trimmed(m.language);
  trimmed.prompt = base::Trimmed(m.prompt);
  trimmed.is_private = false;
  TALVOR_ASSIGN_OR_RETURN(std::vector<ModeRaw> raws, NormalizeModeRaws({ToModeRaw(trimmed)}));
  TALVOR_RETURN_IF_ERROR(ValidateNormalizedModeRaws(raws));
  return FromModeRaw(std::move(raws.front()));
}

base::Result<CommunityModeManifest> NormalizeCommunityModeManifest(
    const CommunityModeManifest& m) {
  CommunityModeManifest out;
  out.name = base::Trimmed(m.name);
  // The name is checked first because a blank id is derived from it and the derived id must still
  // pass the kebab-case check.
  if (out.name.empty()) return base::NewError("mode package name is required");
  out.id = base::Trimmed(m.id);
  if (out.id.empty()) out.id = SlugifyID(out.name);
  if (!IsKebabCaseSlug(out.id)) {
    return base::Errorf("mode package id {} must be kebab-case", Quote(out.id));
  }
  TALVOR_ASSIGN_OR_RETURN(out.mode, NormalizeCommunityModeWebMode(m.mode));
  out.author = base::Trimmed(m.author);
  out.description = base::Trimmed(m.description);
  out.version = base::Trimmed(m.version);
  // An empty version after trimming falls back to kDefaultPackageVersion, so a normalised manifest
  // always carries one.
  if (out.version.empty()) out.version = kDefaultPackageVersion;
  return out;
}

base::Result<CommunityModePackage> NormalizeInstalledModePackage(const CommunityModePackage& p) {
  TALVOR_ASSIGN_OR_RETURN(CommunityModeManifest m, NormalizeCommunityModeManifest(ManifestOf(p)));
  auto overrides = NormalizeAppBindings(p.activation_override_apps);
  if (!overrides.ok()) return base::Errorf("activation overrides: {}", overrides.error());
  // The mode id set during normalisation is replaced, so whatever id the manifest's mode had, an
  // installed mode is always "community-" and the normalised package id.
  m.mode.id = CommunityModeID(m.id);
  return CommunityModePackage{.id = std::move(m.id),
                              .name = std::move(m.name),
                              .author = std::move(m.author),
                              .description = std::move(m.description),
                              .version = std::move(m.version),
                              .enabled = p.enabled,
                              .mode = std::move(m.mode),
                              .activation_override_apps = std::move(overrides).value()};
}

// Errors number packages from 1. Duplicates are checked after normalisation, so " a " and "a"
// collide.
base::Result<std::vector<CommunityModePackage>> NormalizeInstalledModePackages(
    const std::vector<CommunityModePackage>& packages) {
  std::vector<CommunityModePackage> out;
  out.reserve(packages.size());
  std::set<std::string, std::less<>> ids;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    auto p = NormalizeInstalledModePackage(packages[i]);
    if (!p.ok()) return base::Errorf("mode package #{}: {}", i + 1, p.error());
    if (!ids.insert(p->id).second) {
      return base::Errorf("duplicate mode package id {}", Quote(p->id));
    }
    out.push_back(std::move(p).value());
  }
  return out;
}

// Only enabled packages take part. A non-empty override list replaces the mode's own apps, so the
// validation sees the bindings that actually apply, and a disabled package can never cause a
// conflict.
base::Error ValidateCommunityModePackageConflicts(
    const std::vector<CommunityModePackage>& packages) {
  std::vector<ModeRaw> modes;
  for (const CommunityModePackage& p : packages) {
    if (!p.enabled) continue;
    ModeRaw m = ToModeRaw(p.mode);
    if (!p.activation_override_apps.empty()) m.apps = p.activation_override_apps;
    modes.push_back(std::move(m));
  }
  // An empty Error means success, as the `return {}` below shows.
  if (base::Error err = ValidateNormalizedModeRaws(modes)) {
    return base::Errorf("community mode conflicts: {}", err);
  }
  return {};
}

base::Result<std::vector<CommunityModePackage>> NormalizeCommunityModeAssetsAfterMutation(
    const std::vector<CommunityModePackage>& packages) {
  TALVOR_ASSIGN_OR_RETURN(std::vector<CommunityModePackage> out,
                          NormalizeInstalledModePackages(packages));
  TALVOR_RETURN_IF_ERROR(ValidateCommunityModePackageConflicts(out));
  return out;
}

// Drops enabled and activation_override_apps, the two installed-only fields.
CommunityModeManifest ManifestOf(const CommunityModePackage& p) {
  return CommunityModeManifest{.id = p.id,
                               .name = p.name,
                               .author = p.author,
                               .description = p.description,
                               .version = p.version,
                               .mode = p.mode};
}

base::Result<CommunityModeExport> BuildCommunityModeExport(base::Time exported_at,
                                                           const CommunityModeManifest& m) {
  TALVOR_ASSIGN_OR_RETURN(CommunityModeManifest normalized, NormalizeCommunityModeManifest(m));
  // A zero time is replaced by the system clock's current time, which is then formatted in UTC.
  if (exported_at.IsZero()) exported_at = base::SystemClock().Now();
  return CommunityModeExport{.exported_at = exported_at.UTC().Format(base::kRFC3339),
                             .package = std::move(normalized)};
}

base::Result<std::string> CommunityModeExport::JSON() const {
  Value v = Value::object();
  v["kind"] = kind;
  v["version"] = version;
  v["exported_at"] = exported_at;
  v["package"] = ToJSON(package);
  // MarshalIndent with an empty prefix and two-space indent produces the file text; any error it
  // reports is returned.
  return base::json::MarshalIndent(v, "", "  ");
}

base::Result<CommunityModeManifest> DecodeCommunityModeExport(std::string_view bytes) {
  // Kind and version start empty and 0 rather than at the struct defaults, so a file missing
  // either key fails the checks below instead of passing silently.
  CommunityModeExport doc{.kind = "", .version = 0};
  TALVOR_RETURN_IF_ERROR(DecodeSingleObject(
      bytes, "invalid mode package JSON", "mode package must contain a single JSON object",
      [&doc](const Value& value) {
        ObjectReader r(value, "config.CommunityModeExport");
        r.Field("kind", doc.kind);
        r.Field("version", doc.version);
        r.Field("exported_at", doc.exported_at);
        ObjectReader package = r.Object("package", "config.CommunityModeManifest");
        package.Field("id", doc.package.id);
        package.Field("name", doc.package.name);
        package.Field("author", doc.package.author);
        package.Field("description", doc.package.description);
        package.Field("version", doc.package.version);
        ObjectReader mode = package.Object("mode", "config.WebMode");
        ReadPackageWebMode(mode, doc.package.mode);
        // Finish reports the strict reader's result for the whole document, including the nested
        // package and mode readers.
        return r.Finish();
      }));
  if (doc.kind != kModePackageKind) {
    return base::Errorf("unsupported mode package kind {}", Quote(doc.kind));
  }
  if (doc.version != kModePackageSchemaVersion) {
    return base::Errorf("unsupported mode package schema version {}", doc.version);
  }
  // The returned manifest is normalised; the export wrapper fields are checked and then discarded.
  return NormalizeCommunityModeManifest(doc.package);
}

CommunityModePackage CommunityModePackageFromManifest(const CommunityModeManifest& m) {
  CommunityModePackage p{.id = m.id,
                         .name = m.name,
                         .author = m.author,
                         .description = m.description,
                         .version = m.version,
                         .enabled = true,
                         .mode = m.mode};
  // Only the mode id is built from the trimmed id; the other texts are copied as they come.
  p.mode.id = CommunityModeID(base::TrimSpace(m.id));
  return p;
}

base::Result<CommunityModePreview> PreviewCommunityModeImportWithOptions(
    std::string_view bytes, const std::vector<CommunityModePackage>& installed,
    const std::vector<mode::Mode>& local_modes, bool transfer) {
  TALVOR_ASSIGN_OR_RETURN(CommunityModeManifest m, DecodeCommunityModeExport(bytes));
  CommunityModePreview preview;
  preview.package = CommunityModePackageFromManifest(m);
  // If the package is already installed, its enabled flag and overrides are carried over just as
  // InstallCommunityModePackage does, so the conflicts and shadowing below describe the package as
  // it would be installed.
  const std::ptrdiff_t existing = FindModePackage(installed, base::TrimSpace(preview.package.id));
  preview.installed = existing >= 0;
  preview.action = preview.installed ? kPackageActionUpdate : kPackageActionInstall;
  if (preview.installed) {
    preview.package.enabled = installed[existing].enabled;
    preview.package.activation_override_apps = installed[existing].activation_override_apps;
  }
  preview.binding_conflicts = ResolveCommunityModeBindingConflicts(local_modes, preview.package);
  CommunityModeShadowState shadow =
      CommunityModeShadow(local_modes, CommunityModeToRuntimeMode(preview.package));
  preview.shadowed = shadow.shadowed;
  preview.shadow_reason = std::move(shadow.reason);
  // The transfer option is only recorded in the preview; nothing here acts on it.
  preview.transfer_conflicting_bindings = transfer;
  return preview;
}

base::Result<std::vector<CommunityModePackage>> InstallCommunityModePackage(
    const std::vector<CommunityModePackage>& installed, const CommunityModePackage& p) {
  TALVOR_ASSIGN_OR_RETURN(CommunityModePackage next_package, NormalizeInstalledModePackage(p));
  // A new package comes in enabled; for an update, both fields are overwritten from the installed
  // entry below, and the entry keeps its place in the list.
  next_package.enabled = true;
  std::vector<CommunityModePackage> next = installed;
  const std::ptrdiff_t existing = FindModePackage(next, next_package.id);
  if (existing >= 0) {
    next_package.enabled = next[existing].enabled;
    next_package.activation_override_apps = next[existing].activation_override_apps;
    next[existing] = std::move(next_package);
  } else {
    next.push_back(std::move(next_package));
  }
  // The whole list is renormalised and validated, so an install that would give an enabled binding
  // conflict fails and returns no list.
  return NormalizeCommunityModeAssetsAfterMutation(next);
}

// The id is trimmed before lookup. Enabling can fail the conflict check, while disabling takes the
// package out of that check.
base::Result<std::vector<CommunityModePackage>> SetCommunityModePackageEnabled(
    const std::vector<CommunityModePackage>& installed, std::string_view id, bool enabled) {
  TALVOR_ASSIGN_OR_RETURN(std::string wanted, RequiredModePackageID(id));
  const std::ptrdiff_t i = FindModePackage(installed, wanted);
  if (i < 0) return ModePackageNotFound(wanted);
  std::vector<CommunityModePackage> next = installed;
  next[i].enabled = enabled;
  return NormalizeCommunityModeAssetsAfterMutation(next);
}

base::Result<std::vector<CommunityModePackage>> DeleteCommunityModePackage(
    const std::vector<CommunityModePackage>& installed, std::string_view id) {
  TALVOR_ASSIGN_OR_RETURN(std::string wanted, RequiredModePackageID(id));
  const std::ptrdiff_t i = FindModePackage(installed, wanted);
  if (i < 0) return ModePackageNotFound(wanted);
  std::vector<CommunityModePackage> next = installed;
  // Erasing keeps the other packages in their order.
  next.erase(next.begin() + i);
  return NormalizeCommunityModeAssetsAfterMutation(next);
}

base::Result<std::vector<CommunityModePackage>> SetCommunityModePackageActivationOverride(
    const std::vector<CommunityModePackage>& installed, std::string_view id,
    const std::vector<mode::AppBinding>& apps) {
  TALVOR_ASSIGN_OR_RETURN(std::string wanted, RequiredModePackageID(id));
  // The bindings are normalised before the lookup, so invalid bindings are reported even for an
  // unknown id. An empty result clears the overrides.
  TALVOR_ASSIGN_OR_RETURN(std::vector<mode::AppBinding> normalized, NormalizeAppBindings(apps));
  const std::ptrdiff_t i = FindModePackage(installed, wanted);
  if (i < 0) return ModePackageNotFound(wanted);
  std::vector<CommunityModePackage> next = installed;
  next[i].activation_override_apps = std::move(normalized);
  return NormalizeCommunityModeAssetsAfterMutation(next);
}

// Written with the private key; the overrides key is omitted when there are none.
Value ToJSON(const CommunityModePackage& p) {
  Value v = MetadataJSON(p.id, p.name, p.author, p.description, p.version);
  v["enabled"] = p.enabled;
  v["mode"] = PackageWebModeJSON(p.mode, /*with_private=*/true);
  if (!p.activation_override_apps.empty()) {
    v["activation_override_apps"] = AppBindingsJSON(p.activation_override_apps);
  }
  return v;
}

Value ToJSON(const CommunityModeManifest& m) {
  Value v = MetadataJSON(m.id, m.name, m.author, m.description, m.version);
  v["mode"] = PackageWebModeJSON(m.mode, /*with_private=*/false);
  return v;
}

// local_mode_id is omitted when empty; the name, kind and binding are always written.
Value ToJSON(const CommunityModeBindingConflict& c) {
  Value v = Value::object();
  if (!c.local_mode_id.empty()) v["local_mode_id"] = c.local_mode_id;
  v["local_mode_name"] = c.local_mode_name;
  v["conflict_kind"] = c.conflict_kind;
  v["binding"] = mode::ToJSON(c.binding);
  return v;
}

// shadow_reason is written only when non-empty, and transfer_conflicting_bindings only when true.
Value ToJSON(const CommunityModePreview& p) {
  Value v = Value::object();
  v["kind"] = p.kind;
  v["version"] = p.version;
  v["package"] = ToJSON(p.package);
  v["installed"] = p.installed;
  v["action"] = p.action;
  v["shadowed"] = p.shadowed;
  if (!p.shadow_reason.empty()) v["shadow_reason"] = p.shadow_reason;
  AddConflictsJSON(v, p.binding_conflicts);
  if (p.transfer_conflicting_bindings) v["transfer_conflicting_bindings"] = true;
  return v;
}

// The installed package's JSON form with the state fields added to the same object.
Value ToJSON(const CommunityModePackageState& s) {
  Value v = ToJSON(s.package);
  v["shadowed"] = s.shadowed;
  if (!s.shadow_reason.empty()) v["shadow_reason"] = s.shadow_reason;
  AddConflictsJSON(v, s.binding_conflicts);
  return v;
}

// Values are read as stored, without trimming or normalising; fields missing from the object leave
// the target's values unchanged.
void ReadCommunityModePackage(ObjectReader& r, CommunityModePackage& p) {
  r.Field("id", p.id);
  r.Field("name", p.name);
  r.Field("author", p.author);
  r.Field("description", p.description);
  r.Field("version", p.version);
  r.Field("enabled", p.enabled);
  ObjectReader mode = r.Object("mode", "config.WebMode");
  ReadPackageWebMode(mode, p.mode);
  ReadAppBindings(r, "activation_override_apps", p.activation_override_apps);
}

}  // namespace talvor::config
