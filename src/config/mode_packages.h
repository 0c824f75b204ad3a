#pragma once

// Community mode packages: one dictation mode with its package metadata, exported to a file,
// previewed, installed, switched on and off, removed, and given activation overrides (bindings
// used instead of the mode's own). Every operation is a function of its arguments: lists given
// in are never changed, results are new lists.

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
#include "config/web_mode.h"
#include "mode/mode.h"

namespace talvor::config {

inline constexpr std::string_view kModePackageKind = "talvor-mode-package";
inline constexpr std::int64_t kModePackageSchemaVersion = 1;
// Installed modes are "community-" and the package id.
inline constexpr std::string_view kCommunityModeIDPrefix = "community-";

inline constexpr std::string_view kConflictKindApp = "app";
inline constexpr std::string_view kConflictKindURL = "url";

// A mode package as exported.
struct CommunityModeManifest {
  std::string id{};
  std::string name{};
  std::string author{};
  std::string description{};
  std::string version{};
  WebMode mode{};

  bool operator==(const CommunityModeManifest&) const = default;
};

// A mode package as installed.
struct CommunityModePackage {
  std::string id{};
  std::string name{};
  std::string author{};
  std::string description{};
  std::string version{};
  bool enabled = false;
  WebMode mode{};  // id "community-<package id>", never private
  // When not empty, used instead of the mode's own apps.
  std::vector<mode::AppBinding> activation_override_apps{};

  bool operator==(const CommunityModePackage&) const = default;
};

// The mode-package file.
struct CommunityModeExport {
  std::string kind{kModePackageKind};
  std::int64_t version = kModePackageSchemaVersion;
  std::string exported_at{};  // RFC 3339, UTC, whole seconds
  CommunityModeManifest package{};

  // Two-space indented, no trailing newline; the mode without "private".
  base::Result<std::string> JSON() const;
};

// A binding that a local mode already holds and the community mode also claims.
struct CommunityModeBindingConflict {
  std::string local_mode_id{};
  std::string local_mode_name{};
  std::string conflict_kind{};  // kConflictKindApp or kConflictKindURL
  mode::AppBinding binding{};   // the local mode's binding

  bool operator==(const CommunityModeBindingConflict&) const = default;
};

struct CommunityModePreview {
  std::string kind{kModePackageKind};
  std::int64_t version = kModePackageSchemaVersion;
  CommunityModePackage package{};  // as it would be installed
  bool installed = false;
  std::string action{};  // "install" or "update"
  bool shadowed = false;
  std::string shadow_reason{};
  std::vector<CommunityModeBindingConflict> binding_conflicts{};
  bool transfer_conflicting_bindings = false;

  bool operator==(const CommunityModePreview&) const = default;
};

// One installed package with how it stands against the local modes, for the settings page.
struct CommunityModePackageState {
  CommunityModePackage package{};
  bool shadowed = false;
  std::string shadow_reason{};
  std::vector<CommunityModeBindingConflict> binding_conflicts{};

  bool operator==(const CommunityModePackageState&) const = default;
};

// Lower-cased and trimmed; ASCII letters and digits kept, each run of anything else one "-",
// no "-" at either end. 'Meeting Notes (Team)' gives 'meeting-notes-team'; 'Café' gives 'caf'.
std::string SlugifyID(std::string_view text);

// Trims the texts, never private, and runs the mode through the mode normalisation and
// validation (a missing id is derived from the name).
base::Result<WebMode> NormalizeCommunityModeWebMode(const WebMode& m);

base::Result<CommunityModeManifest> NormalizeCommunityModeManifest(const CommunityModeManifest& m);

// The manifest normalised, the mode id "community-<id>", the overrides normalised.
base::Result<CommunityModePackage> NormalizeInstalledModePackage(const CommunityModePackage& p);

// Each package normalised ("mode package #<n>: ..."); ids must be unique.
base::Result<std::vector<CommunityModePackage>> NormalizeInstalledModePackages(
    const std::vector<CommunityModePackage>& packages);

// The enabled packages' modes, each with its effective own bindings, must not bind one
// application (and address pattern) under different mode names.
base::Error ValidateCommunityModePackageConflicts(
    const std::vector<CommunityModePackage>& packages);

// NormalizeInstalledModePackages, then ValidateCommunityModePackageConflicts.
base::Result<std::vector<CommunityModePackage>> NormalizeCommunityModeAssetsAfterMutation(
    const std::vector<CommunityModePackage>& packages);

CommunityModeManifest ManifestOf(const CommunityModePackage& p);

// A zero time means now. The mode keeps its own id.
base::Result<CommunityModeExport> BuildCommunityModeExport(base::Time exported_at,
                                                           const CommunityModeManifest& m);

// Reads a mode-package file strictly and returns its normalised manifest.
base::Result<CommunityModeManifest> DecodeCommunityModeExport(std::string_view bytes);

// Enabled, no overrides, the mode id "community-<trimmed id>" ("community-mode" without id).
CommunityModePackage CommunityModePackageFromManifest(const CommunityModeManifest& m);

base::Result<CommunityModePreview> PreviewCommunityModeImportWithOptions(
    std::string_view bytes, const std::vector<CommunityModePackage>& installed,
    const std::vector<mode::Mode>& local_modes, bool transfer);

// Installs or updates in place; an update keeps the installed package's enabled flag and
// activation overrides, a new package comes in enabled.
base::Result<std::vector<CommunityModePackage>> InstallCommunityModePackage(
    const std::vector<CommunityModePackage>& installed, const CommunityModePackage& p);

base::Result<std::vector<CommunityModePackage>> SetCommunityModePackageEnabled(
    const std::vector<CommunityModePackage>& installed, std::string_view id, bool enabled);

base::Result<std::vector<CommunityModePackage>> DeleteCommunityModePackage(
    const std::vector<CommunityModePackage>& installed, std::string_view id);

// An empty list removes the overrides, so the mode's own bindings apply again.
base::Result<std::vector<CommunityModePackage>> SetCommunityModePackageActivationOverride(
    const std::vector<CommunityModePackage>& installed, std::string_view id,
    const std::vector<mode::AppBinding>& apps);

// JSON forms. A package's mode carries every key, empty lists as null.
base::json::Value ToJSON(const CommunityModePackage& p);
base::json::Value ToJSON(const CommunityModeManifest& m);  // the mode without "private"
base::json::Value ToJSON(const CommunityModeBindingConflict& c);
base::json::Value ToJSON(const CommunityModePreview& p);
base::json::Value ToJSON(const CommunityModePackageState& s);

// Reads the installed form strictly, for the files that carry installed packages.
void ReadCommunityModePackage(base::json::ObjectReader& r, CommunityModePackage& p);

}  // namespace talvor::config
