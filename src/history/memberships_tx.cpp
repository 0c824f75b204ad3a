/*
 * Writes collection memberships through a caller-supplied Queryer, so the caller decides which
 * transaction the statements join. Each function stops at the first failing statement and returns
 * its error. AddItemsToCollectionTx trims and checks the collection id, reduces the entry ids with
 * DistinctPositiveIDs, inserts one membership per existing entry, and may then drop inbox
 * memberships. CleanupHistoryCollectionsTx removes rows whose transcription is gone.
 */
#include "history/memberships_tx.h"

#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "history/entry_query.h"
#include "sqldb/errors.h"

namespace talvor::history {

base::Error CopyCollectionsTx(sqldb::Queryer& q, std::int64_t from_id, std::int64_t to_id,
                              const base::Time& now) {
  if (from_id < 1 || to_id < 1) return {};
  // One INSERT ... SELECT copies all rows of from_id at once, with only added_at replaced. OR
  // IGNORE skips a copied row that conflicts with a constraint instead of failing the whole copy.
  auto r = q.Exec(
      "INSERT OR IGNORE INTO history_collections "
      "(history_id, collection_id, added_at, added_by, confidence, reason) "
      "SELECT ?, collection_id, ?, added_by, confidence, reason FROM history_collections "
      "WHERE history_id = ?",
      to_id, StoredTime(now), from_id);
  return r.ok() ? base::Error() : r.error();
}

std::vector<std::int64_t> DistinctPositiveIDs(std::span<const std::int64_t> ids) {
  std::vector<std::int64_t> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids) {
    // This is a linear search, so the cost grows with the square of the input size. For example,
    // {3, 0, 3, -1, 5} becomes {3, 5}.
    if (id > 0 && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

MembershipChange AddItemsToCollectionTx(sqldb::Queryer& q, std::string_view collection_id,
                                        std::span<const std::int64_t> history_ids,
                                        std::string_view added_by,
                                        std::optional<double> confidence,
                                        std::string_view reason, const base::Time& now) {
  const std::string id(base::TrimSpace(collection_id));
  const std::vector<std::int64_t> ids = DistinctPositiveIDs(history_ids);
  // A blank collection id fails even when no entry ids were given, because it is checked before
  // the empty-list case.
  if (id.empty()) return {0, base::NewError("collection id is required")};
  // Nothing to file gives a zero count and no error, and the collection's existence is not
  // checked.
  if (ids.empty()) return {};
  std::int64_t exists = 0;
  if (base::Error err = q.QueryRow("SELECT 1 FROM collections WHERE id = ?", id).Scan(exists)) {
    if (base::Is(err, sqldb::kErrNoRows)) {
      return {0, base::Errorf("collection {} not found", base::Quote(id))};
    }
    return {0, err};
  }
  std::string by(base::TrimSpace(added_by));
  if (by.empty()) by = kAddedByUser;
  const std::string why(base::TrimSpace(reason));
  const std::string added_at = StoredTime(now);

  MembershipChange change;
  for (std::int64_t history_id : ids) {
    // The SELECT from transcriptions yields no row for an unknown entry id. Such an id is skipped
    // silently rather than failing the call.
    auto r = q.Exec(
        "INSERT OR IGNORE INTO history_collections "
        "(history_id, collection_id, added_at, added_by, confidence, reason) "
        "SELECT id, ?, ?, ?, ?, ? FROM transcriptions WHERE id = ?",
        id, added_at, by, confidence, why, history_id);
    // The count returned with an error is the number of memberships inserted before the failing
    // statement.
    if (!r.ok()) return {change.count, r.error()};
    // rows_affected is 0 when OR IGNORE skipped the row. So the count includes only memberships
    // that were actually new.
    change.count += r->rows_affected;
  }
  // The decision is made once per call, from the collection id and the trimmed author.
  if (!ShouldClearInboxOnAssignment(id, by)) return change;
  for (std::int64_t history_id : ids) {
    // The inbox row goes only if the entry still has some other collection. That other membership
    // may have been inserted just now or earlier.
    auto r = q.Exec(
        "DELETE FROM history_collections WHERE history_id = ? AND collection_id = 'inbox' "
        "AND EXISTS (SELECT 1 FROM history_collections o WHERE o.history_id = ? "
        "AND o.collection_id != 'inbox')",
        history_id, history_id);
    if (!r.ok()) return {change.count, r.error()};
  }
  return change;
}

base::Error CleanupHistoryCollectionsTx(sqldb::Queryer& q) {
  // Memberships are deleted first; if that fails, the semantic documents are left as they were.
  auto r = q.Exec(
      "DELETE FROM history_collections WHERE history_id NOT IN (SELECT id FROM transcriptions)");
  if (!r.ok()) return r.error();
  r = q.Exec(
      "DELETE FROM semantic_documents WHERE history_id NOT IN (SELECT id FROM transcriptions)");
  return r.ok() ? base::Error() : r.error();
}

}  // namespace talvor::history
