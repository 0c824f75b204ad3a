#pragma once

// Where the program keeps its files, and the move of an older installation's files from the
// legacy folder into the data directory at start-up.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::config {

// $HOME; an error when it is not set.
base::Result<std::string> HomeDir();

// ~/Library/Application Support/Talvor under $HOME.
base::Result<std::string> DefaultDataDir();
// ~/.config/talvor.
base::Result<std::string> LegacyDataDir();
// The data directory's config.yaml.
base::Result<std::string> DefaultConfigPath();
// The models stay in the legacy location: ~/.config/talvor/models.
base::Result<std::string> DefaultModelsDir();

// MigrateLegacyStorage, then DefaultConfigPath. Every process that uses the default paths
// calls it before it opens any of the files.
base::Result<std::string> PrepareDefaultStorage();

// Moves the legacy files into the data directory (created 0755 when there is something to
// move). A file already in the data directory always wins and its legacy copy stays. The
// history database moves together with its -wal, -shm and -journal files, and only when the
// data directory holds none of them. Idempotent; the first failure stops it. A file that
// appears in the data directory after the check (another process starting at the same time)
// is never replaced: it wins as if it had been there.
base::Error MigrateLegacyStorage();
base::Error MigrateStorage(std::string_view legacy_dir, std::string_view data_dir);
// For tests: `before_move` runs after each group's check, just before its files move.
base::Error MigrateStorage(std::string_view legacy_dir, std::string_view data_dir,
                           const std::function<void()>& before_move);

}  // namespace talvor::config
