#pragma once

// Repair of a config.yaml that does not load: the broken file is kept in a timestamped copy
// beside it, and config.yaml is replaced in one step by the last good copy or the settings in
// force (Manager::Repair). The directory never lacks a config.yaml on the way.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "config/credentials.h"

namespace talvor::config {

inline constexpr std::string_view kRestoredFromPrimary = "primary";
inline constexpr std::string_view kRestoredFromDefaults = "defaults";

struct RepairResult {
  std::string primary_path{};  // config.yaml
  std::string backup_path{};   // the copy of the broken file; empty when none was made
  // kRestoredFromPrimary (the settings in force were rewritten), kRestoredFromDefaults (the
  // defaults in force were written), or the path of the last good copy put back.
  std::string restored_from{};

  bool operator==(const RepairResult&) const = default;
};

// "config.invalid-<UTC 20060102-150405>.yaml" in the directory of `primary`; the n-th repair
// within the same second (n >= 2) adds "-<n>" before ".yaml".
std::string InvalidConfigBackupPath(std::string_view primary, base::Time at, int n = 1);

// Copies `primary` byte for byte to the first free backup name for `at`, created exclusively
// (0600, never through a symlink) and synced. Returns the backup's path; a failure leaves no
// backup behind.
base::Result<std::string> BackupInvalidConfig(std::string_view primary, base::Time at);

// Seals `content` into a new file beside `path` and moves it over `path` in one step. Unlike
// WriteSecureFile it may make a new file key while `path` is still an envelope: it replaces a
// file that may not open any more because its key is gone. A failure leaves `path` as it was.
base::Error ReplaceBrokenSecureFile(std::string_view path, CredentialStore* store,
                                    std::string_view key_account, std::string_view kind,
                                    std::string_view content);

}  // namespace talvor::config
