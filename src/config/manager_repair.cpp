// Repair: the way out of the fallback settings besides fixing config.yaml by hand.

#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/oserror.h"
#include "config/envelope.h"
#include "config/manager.h"

namespace talvor::config {

// The file work runs without the lock; the reloads take it themselves. config.yaml is never
// moved away: the broken file is copied first and then replaced in one step, so a failure at
// any point leaves a config.yaml (the old one unless the replacement happened).
base::Result<RepairResult> Manager::Repair(const base::Clock& clock) {
  const config::Status status = Status();
  const bool primary = status.source == kStatusPrimary;
  RepairResult out{.primary_path = status.primary_path};

  if (!primary) {
    base::Result<bool> exists = base::PathExists(status.primary_path);
    if (!exists.ok()) return base::Errorf("config: backup invalid file: {}", exists.error());
    if (*exists) {
      base::Result<std::string> backup = BackupInvalidConfig(status.primary_path, clock.Now());
      if (!backup.ok()) return base::Errorf("config: backup invalid file: {}", backup.error());
      out.backup_path = *std::move(backup);
    }
  }

  if (status.source == kStatusLastGood) {
    base::Result<SecureFileContent> good = ReadSecureFile(status.last_good_path, creds_.get(),
                                                          kConfigKeyAccount, kConfigFileKind);
    if (!good.ok()) return base::Errorf("config: read last-known-good config: {}", good.error());
    if (base::Error err = ReplaceBrokenSecureFile(status.primary_path, creds_.get(),
                                                  kConfigKeyAccount, kConfigFileKind,
                                                  good->content)) {
      return base::Errorf("config: restore last-known-good config: {}", err);
    }
    // A copy that no longer loads leaves the manager on its fallback: that is no repair.
    if (base::Error err = ReloadAndNotifyChecked(path_)) {
      return base::Errorf("config: reload after repair: {}", err);
    }
    out.restored_from = status.last_good_path;
    return out;
  }

  TALVOR_RETURN_IF_ERROR(WriteWebConfig(WebConfig(), {.force = true,
                                                      .drop_legacy_rule_packages = false,
                                                      .replace_broken_file = !primary}));
  out.restored_from = status.source == kStatusDefaults ? kRestoredFromDefaults
                                                       : kRestoredFromPrimary;
  return out;
}

}  // namespace talvor::config
