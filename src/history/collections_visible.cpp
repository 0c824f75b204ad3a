// The privacy-filtered forms of the collection reads, and the check the MCP tools run before
// they change memberships.

#include "base/quote.h"
#include "base/strings.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/memberships_tx.h"
#include "sqldb/errors.h"

namespace talvor::history {

// Builds the privacy-filtered query over the collection's entries and selects their newest
// timestamp. When nothing matches, COALESCE gives '', which returns the zero Time. A stored
// timestamp that fails RFC 3339 parsing also gives the zero Time instead of an error, while query
// and scan errors are returned.
base::Result<base::Time> Log::RecentActivityByCollectionVisible(std::string_view collection_id,
                                                                const PrivacyFilter& filter) {
  BuiltQuery q = BuildFilterQueryWithPrivacy("SELECT COALESCE(MAX(t.timestamp), '')", "", "", "",
                                             collection_id, {}, {}, false, 0, 0, &filter);
  std::string newest;
  const std::vector<sqldb::Arg> args = sqldb::ArgsOf(q.args);
  TALVOR_RETURN_IF_ERROR(db_->QueryRowArgs(q.sql, args).Scan(newest));
  if (newest.empty()) return base::Time();
  auto t = base::ParseRFC3339(newest);
  return t.ok() ? std::move(*t) : base::Time();
}

base::Result<std::vector<Collection>> Log::ListCollectionsVisible(const PrivacyFilter& filter) {
  // Reads every collection unfiltered and keeps only those that are not private. For each one it
  // recomputes the count and recent activity under the filter, and the first failing read aborts
  // the whole list.
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> all, ListCollections());
  std::vector<Collection> out;
  out.reserve(all.size());
  for (Collection& c : all) {
    if (c.is_private) continue;
    TALVOR_ASSIGN_OR_RETURN(c.count, CountFilteredByCollectionVisibleUnchecked(
                                         "", "", "", c.id, {}, {}, filter));
    TALVOR_ASSIGN_OR_RETURN(c.recent_activity, RecentActivityByCollectionVisible(c.id, filter));
    out.push_back(std::move(c));
  }
  return out;
}

base::Result<Collection> Log::CollectionByIDVisible(std::string_view id,
                                                    const PrivacyFilter& filter) {
  TALVOR_ASSIGN_OR_RETURN(Collection c, CollectionByID(id));
  // A private collection reads as kErrNoRows, the same as an absent one, so callers cannot tell
  // the two apart.
  if (c.is_private) return sqldb::kErrNoRows;
  TALVOR_ASSIGN_OR_RETURN(c.count, CountFilteredByCollectionVisibleUnchecked(
                                       "", "", "", c.id, {}, {}, filter));
  TALVOR_ASSIGN_OR_RETURN(c.recent_activity, RecentActivityByCollectionVisible(c.id, filter));
  return c;
}

base::Result<std::vector<Collection>> Log::CollectionsForHistoryIDVisible(
    std::int64_t history_id, const PrivacyFilter& filter) {
  // An entry the filter hides has no visible collections: the result is empty, not an error.
  TALVOR_ASSIGN_OR_RETURN(bool visible, IsEntryVisible(history_id, filter));
  if (!visible) return std::vector<Collection>{};
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> all, CollectionsForHistoryID(history_id));
  std::erase_if(all, [](const Collection& c) { return c.is_private; });
  return all;
}

// Runs before membership changes. The collection must be readable through CollectionByIDVisible,
// and each ID from DistinctPositiveIDs must pass IsEntryVisible. Any failure of the collection
// read, whether private, missing or a database error, becomes the same 'not found' message, while
// an error from an entry's visibility read is returned as it is.
base::Error Log::GuardVisibleCollectionAndItems(std::string_view collection_id,
                                                std::span<const std::int64_t> history_ids,
                                                const PrivacyFilter& filter) {
  if (!CollectionByIDVisible(collection_id, filter).ok()) {
    return base::Errorf("collection {} not found", base::Quote(collection_id));
  }
  for (std::int64_t id : DistinctPositiveIDs(history_ids)) {
    TALVOR_ASSIGN_OR_RETURN(bool visible, IsEntryVisible(id, filter));
    if (!visible) return base::Errorf("transcript {} not found", id);
  }
  return {};
}

}  // namespace talvor::history
