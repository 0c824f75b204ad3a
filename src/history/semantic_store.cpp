// Loaders of stored vectors, collection profile builds and the guarded profile write.

#include "history/semantic_store.h"

#include <set>

#include "history/collection_rule.h"
#include "history/semantic_model.h"

namespace talvor::history {

// Filtering on model and provider keeps documents of any other model out. ORDER BY gives the id
// order, and a vector that fails to decode discards every document already loaded.
base::Result<std::vector<SemanticDocument>> LoadSemanticDocuments(sqldb::Queryer& q) {
  sqldb::Rows rows = q.Query(
      "SELECT history_id, vector_json, terms_json FROM semantic_documents "
      "WHERE model_id = ? AND provider = ? ORDER BY history_id",
      kSemanticModelID, kSemanticProvider);
  std::vector<SemanticDocument> out;
  while (rows.Next()) {
    SemanticDocument d;
    d.history_id = rows.row().Int64(0);
    TALVOR_RETURN_IF_ERROR(DecodeSemanticVector(rows.row().Text(1), d.vector));
    d.terms = DecodeSemanticTerms(rows.row().Text(2));
    out.push_back(std::move(d));
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

base::Result<std::map<std::int64_t, std::string>> SemanticDocumentHashes(sqldb::Queryer& q) {
  sqldb::Rows rows = q.Query(
      "SELECT history_id, content_hash FROM semantic_documents "
      "WHERE model_id = ? AND provider = ?",
      kSemanticModelID, kSemanticProvider);
  std::map<std::int64_t, std::string> out;
  while (rows.Next()) out.emplace(rows.row().Int64(0), std::string(rows.row().Text(1)));
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

base::Result<std::optional<std::vector<double>>> SemanticDocumentVector(sqldb::Queryer& q,
                                                                        std::int64_t history_id) {
  sqldb::Rows rows = q.Query(
      "SELECT vector_json FROM semantic_documents "
      "WHERE history_id = ? AND model_id = ? AND provider = ?",
      history_id, kSemanticModelID, kSemanticProvider);
  // No row means no document, which is returned as an empty optional. A query error found at this
  // point is returned instead.
  if (!rows.Next()) {
    TALVOR_RETURN_IF_ERROR(rows.Err());
    return std::optional<std::vector<double>>();
  }
  std::vector<double> v;
  base::Error err = DecodeSemanticVector(rows.row().Text(0), v);
  // Only the first row is needed, so the rows are closed before the decode result is checked.
  rows.Close();
  if (err) return err;
  return std::optional<std::vector<double>>(std::move(v));
}

base::Result<std::map<std::string, SemanticProfileVector>> SemanticCollectionProfileVectors(
    sqldb::Queryer& q) {
  sqldb::Rows rows = q.Query(
      "SELECT collection_id, vector_json, top_terms_json FROM semantic_collection_profiles "
      "WHERE model_id = ? AND provider = ?",
      kSemanticModelID, kSemanticProvider);
  std::map<std::string, SemanticProfileVector> out;
  while (rows.Next()) {
    SemanticProfileVector p;
    p.collection_id = std::string(rows.row().Text(0));
    TALVOR_RETURN_IF_ERROR(DecodeSemanticVector(rows.row().Text(1), p.vector));
    p.top_terms = DecodeSemanticTerms(rows.row().Text(2));
    // The id is copied before p is moved into the map, because it serves as the key. On a
    // duplicate id, the first profile stays.
    std::string id = p.collection_id;
    out.emplace(std::move(id), std::move(p));
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

SemanticProfileBuild SemanticProfileFromEntries(std::string_view collection_id,
                                                const std::vector<Entry>& entries) {
  SemanticProfileBuild b;
  b.collection_id = std::string(collection_id);
  // The count is of the entries passed in, whether or not their text yields any terms.
  b.item_count = static_cast<std::int64_t>(entries.size());
  b.vector.assign(kSemanticDimensions, 0.0);
  std::map<std::string, int> counts;
  for (const Entry& e : entries) {
    const std::string& text = CanonicalSearchableText(e);
    const std::vector<double> v = SemanticVector(text);
    // Member vectors are summed dimension by dimension and normalized once after the loop, so each
    // member weighs the same regardless of its text length.
    for (int i = 0; i < kSemanticDimensions; ++i) b.vector[i] += v[i];
    // Terms are tallied across the members' top-term lists, so a term's count is how many of those
    // lists it appears in.
    for (std::string& t : SemanticTopTerms(text, kProfileMemberTerms)) ++counts[std::move(t)];
  }
  NormalizeSemanticVector(b.vector);
  b.top_terms = RankedTerms(counts, kProfileTopTerms);
  return b;
}

base::Result<std::optional<SemanticProfileBuild>> BuildSemanticCollectionProfile(
    Log& log, const Collection& collection) {
  using Out = std::optional<SemanticProfileBuild>;
  // The inbox and collections with a count of zero or less return no build, without querying their
  // members.
  if (collection.id == kInboxCollectionID || collection.count <= 0) return Out();
  // The member listing is capped at the collection's own count, with all other filters left empty.
  TALVOR_ASSIGN_OR_RETURN(
      std::vector<Entry> entries,
      log.ListFilteredByCollection("", "", "", collection.id, base::Time(), base::Time(),
                                   static_cast<int>(collection.count), 0));
  // A positive count with no listed members means they are gone, so no profile is built.
  if (entries.empty()) return Out();
  return Out(SemanticProfileFromEntries(collection.id, entries));
}

base::Result<std::vector<SemanticProfileBuild>> BuildSemanticCollectionProfiles(Log& log) {
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> collections, log.ListCollections());
  std::vector<SemanticProfileBuild> out;
  for (const Collection& c : collections) {
    TALVOR_ASSIGN_OR_RETURN(std::optional<SemanticProfileBuild> b,
                            BuildSemanticCollectionProfile(log, c));
    // Collections without a build are skipped, so the result can be shorter than the collection
    // list.
    if (b) out.push_back(std::move(*b));
  }
  return out;
}

base::Result<std::int64_t> UpsertSemanticCollectionProfileTx(
    sqldb::Queryer& q, std::string_view collection_id, std::int64_t item_count,
    const std::vector<double>& vector, const std::vector<std::string>& top_terms,
    std::string_view generated_at) {
  // The collection may have been deleted since its profile was built; the guard keeps the
  // write from failing the foreign key (and with it the whole transaction).
  TALVOR_ASSIGN_OR_RETURN(
      sqldb::ExecResult r,
      q.Exec("INSERT INTO semantic_collection_profiles (collection_id, model_id, provider, "
             "dimensions, item_count, vector_json, top_terms_json, generated_at) "
             "SELECT ?, ?, ?, ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM collections WHERE id = ?) "
             "ON CONFLICT(collection_id) DO UPDATE SET model_id = excluded.model_id, "
             "provider = excluded.provider, dimensions = excluded.dimensions, "
             "item_count = excluded.item_count, vector_json = excluded.vector_json, "
             "top_terms_json = excluded.top_terms_json, generated_at = excluded.generated_at",
             collection_id, kSemanticModelID, kSemanticProvider, kSemanticDimensions, item_count,
             EncodeSemanticVector(vector), EncodeSemanticTerms(top_terms), generated_at,
             collection_id));
  // 0 when the collection no longer exists, because the guarded SELECT inserts nothing. Otherwise
  // the inserted or updated row counts as 1.
  return r.rows_affected;
}

}  // namespace talvor::history
