#include "history/memberships_tx.h"

#include "history/entry_query.h"

namespace talvor::history {

base::Error CopyCollectionsTx(sqldb::Queryer& q, std::int64_t from_id, std::int64_t to_id,
                              const base::Time& now) {
  if (from_id < 1 || to_id < 1) return {};
  auto r = q.Exec(
      "INSERT OR IGNORE INTO history_collections "
      "(history_id, collection_id, added_at, added_by, confidence, reason) "
      "SELECT ?, collection_id, ?, added_by, confidence, reason FROM history_collections "
      "WHERE history_id = ?",
      to_id, StoredTime(now), from_id);
  return r.ok() ? base::Error() : r.error();
}

base::Error CleanupHistoryCollectionsTx(sqldb::Queryer& q) {
  auto r = q.Exec(
      "DELETE FROM history_collections WHERE history_id NOT IN (SELECT id FROM transcriptions)");
  if (!r.ok()) return r.error();
  r = q.Exec(
      "DELETE FROM semantic_documents WHERE history_id NOT IN (SELECT id FROM transcriptions)");
  return r.ok() ? base::Error() : r.error();
}

}  // namespace talvor::history
