#pragma once

// The one-time conversion of a plaintext SQLite history into an encrypted one. The encrypted
// copy is built beside the database, checked, and swapped in; the plaintext file is kept as a
// backup until the installed copy has passed the same check, and moved back on any failure.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvor::history {

// "<db>.encrypted-tmp": the copy being built.
inline constexpr std::string_view kCandidateSuffix = ".encrypted-tmp";
// "<db>.plaintext-backup-<UTC stamp>": the plaintext file while the copy is swapped in.
inline constexpr std::string_view kBackupInfix = ".plaintext-backup-";

// The steps at which a conversion can be made to fail (tests use this to prove the roll-back).
enum class ConversionStep { kExport, kCheckCandidate, kInstall, kProtect, kCheckInstalled };
using ConversionHook = std::function<base::Error(ConversionStep)>;

// Converts the plaintext database at `path` to one encrypted with `key`. Committed data is
// never lost: the write-ahead log must be fully checkpointed first (otherwise the typed
// "store_locked" error, nothing changed); a schema the inspection refuses gives the
// inspection's issue, nothing changed; every other failure gives
// "history_encryption_migration_failed" with the plaintext file back at `path`.
base::Error MigratePlaintextToEncrypted(std::string_view path, std::string_view key,
                                        const ConversionHook& hook = {});

// The typed "history_encryption_migration_failed" error with `cause` unchanged.
base::Error WrapEncryptionMigrationIssue(std::string_view db_path, const base::Error& cause);

// The backups of interrupted conversions beside `path` (main files only), oldest first.
std::vector<std::string> ConversionBackups(std::string_view path);

// A conversion stopped between moving the plaintext file aside and installing its copy leaves
// no database at `path`: the newest backup (with its side files) is moved back, also over an
// empty file. Nothing happens when `path` holds data or there is no backup. A failure is an
// encryption-migration issue.
base::Error RestoreInterruptedConversion(std::string_view path);

// Removes every backup of `path` that is a plaintext history, with its side files. Only for a
// database already known to hold the converted data.
void RemoveConversionBackups(std::string_view path);

}  // namespace talvor::history
