#pragma once

// Membership statements that run inside an entry write's transaction.

#include <cstdint>

#include "base/error.h"
#include "base/time.h"
#include "sqldb/db.h"

namespace talvor::history {

// Copies every membership of `from_id` to `to_id` (collection, author, confidence and reason
// kept, added at `now`); memberships `to_id` already has stay. Nothing when either id is < 1.
base::Error CopyCollectionsTx(sqldb::Queryer& q, std::int64_t from_id, std::int64_t to_id,
                              const base::Time& now);

// Deletes the memberships and semantic documents whose entry no longer exists.
base::Error CleanupHistoryCollectionsTx(sqldb::Queryer& q);

}  // namespace talvor::history
