#pragma once

// Numbered SQL migration files. A file is named "<version>_<words>.sql" and holds an up section
// and a down section, each opened by a marker comment line. Statements end with ";" at the end
// of a line; one that holds ";" inside it (a trigger body) stands between the statement-begin
// and statement-end markers and is sent whole.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace talvor::dbmigrate {

inline constexpr std::string_view kUpMarker = "-- +dbmigrate Up";
inline constexpr std::string_view kDownMarker = "-- +dbmigrate Down";
inline constexpr std::string_view kStatementBeginMarker = "-- +dbmigrate StatementBegin";
inline constexpr std::string_view kStatementEndMarker = "-- +dbmigrate StatementEnd";

struct ParsedSQL {
  std::vector<std::string> up;
  std::vector<std::string> down;
};

// The statements of each section.
base::Result<ParsedSQL> ParseSQL(std::string_view text);

// The version of a migration file: the positive decimal number before the first "_" of its
// base name ("000003_add_collections.sql" is 3; leading zeros do not matter).
base::Result<std::int64_t> VersionFromFileName(std::string_view name);

}  // namespace talvor::dbmigrate
