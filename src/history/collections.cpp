// Collections: listing, reading, creating, renaming and deleting.

#include "base/hash.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/aead.h"
#include "history/collection_rows.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// How many numbered ids are tried before falling back to a random suffix.
constexpr int kNumberedCandidates = 100;

// Every collection with its membership count and newest member time stamp, in one grouped
// query; `where` narrows it.
std::string ListingSQL(std::string_view where) {
  // LEFT JOINs keep memberless collections in the list: their count is 0 and COALESCE turns the
  // missing newest timestamp into '', which reads back as the zero time.
  std::string sql = "SELECT " + std::string(kCollectionColumns) +
                    ", COUNT(hc.history_id), COALESCE(MAX(t.timestamp), '') FROM collections c "
                    "LEFT JOIN history_collections hc ON hc.collection_id = c.id "
                    "LEFT JOIN transcriptions t ON t.id = hc.history_id";
  sql += where;
  // Built-in collections come first, then names compared case-insensitively, with the id breaking
  // ties.
  sql += " GROUP BY c.id ORDER BY c.is_builtin DESC, lower(c.name), c.id";
  return sql;
}

// Gives messages such as "collection id is required" and "collection name is required".
base::Error Required(std::string_view what) {
  return base::Errorf("collection {} is required", what);
}

// The first free one of base, base-2 ... base-100; then base and 8 random hexadecimal digits.
base::Result<std::string> AvailableCollectionID(sqldb::Queryer& q, std::string_view name) {
  // A name whose slug is empty, such as "!!!", falls back to "collection".
  std::string base_id = CollectionSlug(name);
  if (base_id.empty()) base_id = "collection";
  for (int n = 1; n <= kNumberedCandidates; ++n) {
    std::string candidate = n == 1 ? base_id : fmt::format("{}-{}", base_id, n);
    std::int64_t taken = 0;
    // Each candidate is probed by id only; a free id shows up as sqldb::kErrNoRows.
    base::Error err = q.QueryRow("SELECT 1 FROM collections WHERE id = ?", candidate).Scan(taken);
    if (base::Is(err, sqldb::kErrNoRows)) return candidate;
    // Any other query failure stops the search instead of being taken as "taken".
    if (err) return err;
  }
  // After base through base-100 are all taken, four random bytes give an eight-digit hexadecimal
  // suffix.
  TALVOR_ASSIGN_OR_RETURN(std::string bytes, config::RandomBytes(4));
  return base_id + "-" + base::HexEncode(bytes);
}

}  // namespace

base::Result<std::vector<Collection>> Log::ListCollections() {
  // The statement text is built once and reused on every call.
  static const std::string sql = ListingSQL("");
  sqldb::Rows rows = db_->Query(sql);
  std::vector<Collection> out;
  while (rows.Next()) out.push_back(ScanCollectionBase(rows.row(), 0, true));
  // Checked after the loop so a failure part way through returns an error rather than a partial
  // list.
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

base::Result<Collection> Log::CollectionByID(std::string_view id) {
  static const std::string sql = ListingSQL(" WHERE c.id = ?");
  sqldb::Rows rows = db_->Query(sql, base::TrimSpace(id));
  // No row is either a query failure or an unknown id; only the latter becomes kErrNoRows.
  if (!rows.Next()) {
    TALVOR_RETURN_IF_ERROR(rows.Err());
    return sqldb::kErrNoRows;
  }
  Collection c = ScanCollectionBase(rows.row(), 0, true);
  // Grouping by c.id gives at most one row, so the cursor is closed after the first.
  rows.Close();
  return c;
}

base::Result<Collection> Log::CreateCollection(const CollectionInput& input) {
  const CollectionInput in = NormalizeCollectionInput(input);
  // Checked after normalising, so a whitespace-only name counts as missing.
  if (in.name.empty()) return Required("name");
  TALVOR_ASSIGN_OR_RETURN(std::string id, AvailableCollectionID(*db_, in.name));
  const std::string now = StoredTime(clock_->Now());
  // New collections are never built-in, and created_at and updated_at share the same instant.
  TALVOR_RETURN_IF_ERROR(
      db_->Exec("INSERT INTO collections (id, name, description, color, icon, is_builtin, "
                "is_private, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?)",
                id, in.name, in.description, in.color, in.icon, in.is_private ? 1 : 0, now, now)
          .error());
  // Rereads through the listing query so the result carries its count and newest member time.
  return CollectionByID(id);
}

base::Result<Collection> Log::UpdateCollection(std::string_view id, const CollectionInput& input) {
  const std::string trimmed(base::TrimSpace(id));
  const CollectionInput in = NormalizeCollectionInput(input);
  if (trimmed.empty()) return Required("id");
  if (in.name.empty()) return Required("name");
  TALVOR_ASSIGN_OR_RETURN(
      sqldb::ExecResult r,
      db_->Exec("UPDATE collections SET name = ?, description = ?, color = ?, icon = ?, "
                "is_private = ?, updated_at = ? WHERE id = ?",
                in.name, in.description, in.color, in.icon, in.is_private ? 1 : 0,
                StoredTime(clock_->Now()), trimmed));
  // Zero affected rows means no collection has this id; the id itself is never changed.
  if (r.rows_affected == 0) return sqldb::kErrNoRows;
  TALVOR_ASSIGN_OR_RETURN(Collection c, CollectionByID(trimmed));
  const std::string ids[] = {trimmed};
  // Runs after the update has been read back, for this collection only.
  TALVOR_RETURN_IF_ERROR(RefreshSemanticCollectionProfiles(ids).error());
  return c;
}

base::Result<bool> Log::DeleteCollection(std::string_view id) {
  const std::string trimmed(base::TrimSpace(id));
  if (trimmed.empty()) return Required("id");
  TALVOR_ASSIGN_OR_RETURN(sqldb::Tx tx, db_->Begin());
  std::int64_t builtin = 0;
  base::Error err =
      tx.QueryRow("SELECT is_builtin FROM collections WHERE id = ?", trimmed).Scan(builtin);
  // An unknown id commits the empty transaction and returns false rather than an error.
  if (base::Is(err, sqldb::kErrNoRows)) {
    TALVOR_RETURN_IF_ERROR(tx.Commit());
    return false;
  }
  TALVOR_RETURN_IF_ERROR(err);
  if (builtin != 0) {
    return base::Errorf("built-in collection {} cannot be deleted", base::Quote(trimmed));
  }
  // Dependent rows go before the collection row, all inside one transaction.
  for (std::string_view sql : {"DELETE FROM history_collections WHERE collection_id = ?",
                               "DELETE FROM collection_rules WHERE collection_id = ?",
                               "DELETE FROM collection_summaries WHERE collection_id = ?",
                               "DELETE FROM semantic_collection_profiles WHERE collection_id = ?"}) {
    TALVOR_RETURN_IF_ERROR(tx.Exec(sql, trimmed).error());
  }
  TALVOR_ASSIGN_OR_RETURN(sqldb::ExecResult r,
                          tx.Exec("DELETE FROM collections WHERE id = ?", trimmed));
  TALVOR_RETURN_IF_ERROR(tx.Commit());
  // True only when the collection row itself was removed.
  return r.rows_affected > 0;
}

}  // namespace talvor::history
