// Memberships: filing and unfiling entries, reading them per collection and per entry, and the
// quick capture into the inbox.

#include <algorithm>

#include "base/strings.h"
#include "history/collection_rows.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/memberships_tx.h"

namespace talvor::history {

namespace {

// Ids per statement: far below the engine's limit on bound variables, so any number of ids
// can be asked for.
constexpr std::size_t kIDsPerStatement = 500;

}  // namespace

MembershipChange Log::AddItemsToCollection(std::string_view collection_id,
                                           std::span<const std::int64_t> history_ids,
                                           std::string_view added_by) {
  // The insert uses the current clock time, no confidence and an empty reason; if it fails, the
  // profile refresh is skipped.
  MembershipChange change = AddItemsToCollectionTx(*db_, collection_id, history_ids, added_by,
                                                   std::nullopt, "", clock_->Now());
  if (change.error) return change;
  const std::string ids[] = {std::string(collection_id)};
  // The refresh runs only after a successful insert; its error, or none, becomes the result's
  // error while the count of added memberships is kept.
  change.error = RefreshSemanticCollectionProfiles(ids).error();
  return change;
}

MembershipChange Log::RemoveItemsFromCollection(std::string_view collection_id,
                                                std::span<const std::int64_t> history_ids) {
  const std::string id(base::TrimSpace(collection_id));
  if (id.empty()) return {0, base::NewError("collection id is required")};
  MembershipChange change;
  const std::vector<std::int64_t> distinct = DistinctPositiveIDs(history_ids);
  // With no ids left after DistinctPositiveIDs, nothing is deleted and no refresh runs.
  if (distinct.empty()) return change;
  // Each id is its own DELETE; on the first failing statement, the count so far is returned with
  // the error and the profile refresh is skipped.
  for (std::int64_t history_id : distinct) {
    auto r = db_->Exec(
        "DELETE FROM history_collections WHERE collection_id = ? AND history_id = ?", id,
        history_id);
    if (!r.ok()) return {change.count, r.error()};
    change.count += r->rows_affected;
  }
  const std::string ids[] = {id};
  change.error = RefreshSemanticCollectionProfiles(ids).error();
  return change;
}

base::Result<std::vector<Collection>> Log::CollectionsForHistoryID(std::int64_t history_id) {
  // Ids below 1 return an empty list without a query.
  if (history_id < 1) return std::vector<Collection>{};
  const std::int64_t ids[] = {history_id};
  TALVOR_ASSIGN_OR_RETURN(auto by_id, CollectionsForHistoryIDs(ids));
  return std::move(by_id[history_id]);
}

base::Result<std::map<std::int64_t, std::vector<Collection>>> Log::CollectionsForHistoryIDs(
    std::span<const std::int64_t> history_ids) {
  const std::vector<std::int64_t> ids = DistinctPositiveIDs(history_ids);
  std::map<std::int64_t, std::vector<Collection>> out;
  // Every requested id gets an entry up front, so an id with no memberships maps to an empty list
  // instead of being absent, and the single-id lookup above always finds its key.
  for (std::int64_t id : ids) out[id];
  static const std::string head =
      "SELECT hc.history_id, " + std::string(kCollectionColumns) +
      " FROM history_collections hc JOIN collections c ON c.id = hc.collection_id"
      " WHERE hc.history_id IN (";
  // Ids are bound in chunks of kIDsPerStatement; for example 1200 ids run three statements with
  // 500, 500 and 200 placeholders.
  for (std::size_t begin = 0; begin < ids.size(); begin += kIDsPerStatement) {
    const std::size_t n = std::min(kIDsPerStatement, ids.size() - begin);
    // Ordering holds within each id's list: the built-in collection first, then case-insensitive
    // name, then id. Each id sits in exactly one chunk, so chunking never splits a list.
    const std::string sql = head + Placeholders(static_cast<int>(n)) +
                            ") ORDER BY c.is_builtin DESC, lower(c.name), c.id";
    std::vector<sqldb::Arg> args;
    args.reserve(n);
    for (std::size_t i = begin; i < begin + n; ++i) args.emplace_back(ids[i]);
    sqldb::Rows rows = db_->QueryArgs(sql, args);
    while (rows.Next()) {
      // Collection columns start at index 1, after hc.history_id; the count and recent activity
      // are not read.
      out[rows.row().Int64(0)].push_back(ScanCollectionBase(rows.row(), 1, false));
    }
    TALVOR_RETURN_IF_ERROR(rows.Err());
  }
  return out;
}

base::Result<std::vector<CollectionItemAssignment>> Log::CollectionAssignments(
    std::string_view collection_id) {
  const std::string id(base::TrimSpace(collection_id));
  if (id.empty()) return base::NewError("collection id is required");
  sqldb::Rows rows = db_->Query(
      "SELECT history_id, collection_id, added_at, added_by, confidence, COALESCE(reason, '') "
      "FROM history_collections WHERE collection_id = ? ORDER BY history_id DESC",
      id);
  std::vector<CollectionItemAssignment> out;
  while (rows.Next()) {
    const sqldb::Row& r = rows.row();
    CollectionItemAssignment a;
    a.history_id = r.Int64(0);
    a.collection_id = r.Text(1);
    // An added_at that fails to parse stays a zero time instead of failing the read.
    if (auto t = base::ParseRFC3339(r.Text(2)); t.ok()) a.added_at = std::move(*t);
    a.added_by = r.Text(3);
    // A NULL confidence stays unset, so ToJSON leaves it out.
    if (!r.IsNull(4)) a.confidence = r.Double(4);
    a.reason = r.Text(5);
    out.push_back(std::move(a));
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

base::Result<std::int64_t> Log::AddEntryToInbox(const Entry& entry, int max_entries) {
  // The inbox membership is written in the callback, using the transaction and new id that
  // AddEntry passes, and its error is handed back to AddEntry. No semantic profile refresh runs
  // here, unlike AddItemsToCollection.
  return AddEntry(entry, max_entries, [this](sqldb::Tx& tx, std::int64_t id) {
    const std::int64_t ids[] = {id};
    return AddItemsToCollectionTx(tx, kInboxCollectionID, ids, kAddedBySystem, std::nullopt,
                                  "Quick Capture", clock_->Now())
        .error;
  });
}

}  // namespace talvor::history
