#pragma once

// Reading collection rows: the columns every collection query selects and the row reader.

#include <string_view>

#include "history/collection.h"
#include "sqldb/rows.h"

namespace talvor::history {

// id, name, description, color, icon, is_builtin, is_private, created_at, updated_at of c.
inline constexpr std::string_view kCollectionColumns =
    "c.id, c.name, c.description, c.color, c.icon, c.is_builtin, c.is_private, c.created_at, "
    "c.updated_at";

// The columns of kCollectionColumns starting at `first`, then, with `with_count`, the member
// count and the recent-activity text. Times that do not parse read as zero.
Collection ScanCollectionBase(const sqldb::Row& row, int first, bool with_count);

}  // namespace talvor::history
