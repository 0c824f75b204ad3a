#pragma once

// Membership statements that run inside an entry write's transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "history/log.h"
#include "sqldb/db.h"

namespace talvor::history {

// Copies every membership of `from_id` to `to_id` (collection, author, confidence and reason
// kept, added at `now`); memberships `to_id` already has stay. Nothing when either id is < 1.
base::Error CopyCollectionsTx(sqldb::Queryer& q, std::int64_t from_id, std::int64_t to_id,
                              const base::Time& now);

// The distinct ids greater than zero, in first-seen order.
std::vector<std::int64_t> DistinctPositiveIDs(std::span<const std::int64_t> ids);

// Files the existing entries among `history_ids` into the collection (an author of "" is
// "user"; the reason trimmed; confidence NULL when absent), keeping memberships already there,
// then takes them out of the inbox when the assignment clears it and they are filed elsewhere.
// Fails with `collection "x" not found` for an unknown collection.
MembershipChange AddItemsToCollectionTx(sqldb::Queryer& q, std::string_view collection_id,
                                        std::span<const std::int64_t> history_ids,
                                        std::string_view added_by,
                                        std::optional<double> confidence,
                                        std::string_view reason, const base::Time& now);

// Deletes the memberships and semantic documents whose entry no longer exists.
base::Error CleanupHistoryCollectionsTx(sqldb::Queryer& q);

}  // namespace talvor::history
