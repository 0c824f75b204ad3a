#pragma once

// "migrate create": adds a numbered SQL migration file to the source tree, for developers.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::history {

// Where the built-in migration files live, relative to the source tree's root.
inline constexpr std::string_view kMigrationSourceDir = "src/history/migrations";

// Creates the next numbered migration file in kMigrationSourceDir under the working directory
// and returns its path. The name must not hold a path separator or "..".
base::Result<std::string> CreateMigration(std::string_view name);

// Creates "<dir>/<version>_<snake name>.sql" holding the empty up and down sections, where the
// version is one above the highest of the directory's migration files, at least five digits.
// Never overwrites a file. Returns the new file's path.
base::Result<std::string> CreateSequentialSQL(std::string_view dir, std::string_view name);

// The file-name form of a migration name: letters and digits lower-cased, every run of other
// characters between them one "_", none in front; a single trailing one leaves "_", a longer
// trailing run nothing.
std::string MigrationSnakeCase(std::string_view name);

}  // namespace talvor::history
