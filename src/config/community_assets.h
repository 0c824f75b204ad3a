#pragma once

// community-assets.json, beside config.yaml: the installed rule and mode packages, sealed in
// the encrypted local-file envelope, with a last-known-good copy used when the file cannot be
// read; and where the configuration manager's copy of them came from.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"
#include "config/credentials.h"
#include "config/mode_packages.h"
#include "config/settings.h"

namespace talvor::config {

inline constexpr std::string_view kCommunityAssetsFileName = "community-assets.json";
inline constexpr std::string_view kCommunityAssetsLastGoodName = "community-assets.last-good.json";
inline constexpr std::int64_t kCommunityAssetsSchemaVersion = 1;

// The content of a file without packages, as the manager creates it when it is missing.
inline constexpr std::string_view kEmptyCommunityAssetsDocument = "{\n  \"version\": 1\n}\n";

struct CommunityAssets {
  std::int64_t version = kCommunityAssetsSchemaVersion;
  std::vector<RulePackage> rule_packages{};  // in the user's order
  std::vector<CommunityModePackage> mode_packages{};

  bool operator==(const CommunityAssets&) const = default;
};

inline constexpr std::string_view kCommunityAssetsPrimary = "primary";
inline constexpr std::string_view kCommunityAssetsLastGood = "last_good";
inline constexpr std::string_view kCommunityAssetsEmpty = "empty";

inline constexpr std::string_view kCommunityAssetsLastGoodMessage =
    "Community assets were loaded from the last known good backup because "
    "community-assets.json is invalid.";
inline constexpr std::string_view kCommunityAssetsEmptyMessage =
    "Community assets could not be loaded. Installed community packages are temporarily "
    "unavailable.";

// What package changes answer while the file does not load: a write then would replace the
// installed packages with the backup's or with none. The cause follows after ": ".
inline constexpr std::string_view kCommunityAssetsChangeRefusal =
    "package changes are disabled while community-assets.json does not load, so that the "
    "installed packages are not lost; fix the file or restore it from "
    "community-assets.last-good.json";

struct CommunityAssetsStatus {
  std::string source{kCommunityAssetsPrimary};
  std::string message{};  // empty while the source is primary

  bool operator==(const CommunityAssetsStatus&) const = default;
};

// {"source", "message"}, the message left out when empty.
base::json::Value ToJSON(const CommunityAssetsStatus& status);

struct LoadedCommunityAssets {
  CommunityAssets assets;
  CommunityAssetsStatus status;
};

// Version 0 reads as 1, any other than 1 is refused; both lists normalised and the enabled mode
// packages checked against each other.
base::Result<CommunityAssets> NormalizeCommunityAssets(const CommunityAssets& assets);

// Two-space indented with one trailing newline; empty lists left out.
base::Result<std::string> EncodeCommunityAssets(const CommunityAssets& assets);

// The opened content: blank reads as no packages; otherwise exactly one JSON object whose keys
// are all known at every depth, then normalised.
base::Result<CommunityAssets> DecodeCommunityAssets(std::string_view content);

// Reads and decodes one file; a missing file is no packages. A plain (not encrypted) file that
// decodes is written back over itself as an envelope. A null store is the process's store.
base::Result<CommunityAssets> ReadCommunityAssetsFile(std::string_view path,
                                                      CredentialStore* store);

// The primary file, else the last-good copy, else no packages; the status says which. Never
// fails and writes nothing (but the write-back of a plain file).
LoadedCommunityAssets LoadCommunityAssets(std::string_view dir, CredentialStore* store);

// Writes community-assets.json without packages when it is missing (in place, as files made on
// first run are). Done under the lock of UpdateCommunityAssets, so that a package another
// process installs at the same moment is not written over.
base::Error EnsureCommunityAssetsFile(std::string_view dir, CredentialStore* store);

struct CommunityAssetsWriteResult {
  bool primary_written = false;  // community-assets.json holds the new content
  base::Error err;
};

// One package change, made safely against other threads and processes: under the lock,
// community-assets.json is read afresh (a file that does not load refuses the change with
// kCommunityAssetsChangeRefusal), `change` edits the lists, and the result is normalised and
// written: community-assets.json atomically, then the last-good copy in place. A change that
// fails writes nothing; a failure of the last-good copy comes after the primary file changed.
CommunityAssetsWriteResult UpdateCommunityAssets(
    std::string_view dir, CredentialStore* store,
    const std::function<base::Error(CommunityAssets&)>& change);

}  // namespace talvor::config
