// The semantic index: its status, the full rebuild, profile refreshes and the cached vectors.

#include <set>
#include <unordered_map>

#include "base/strings.h"
#include "history/collection_rule.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/semantic_docs.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Number of top terms stored with each document's terms_json during a rebuild.
constexpr int kDocumentTerms = 16;

// A text that does not parse, such as the '' that the COALESCE in SemanticIndexStatus yields when
// neither table has a row, becomes the zero Time rather than an error.
base::Time ParsedOrZero(std::string_view text) {
  auto t = base::ParseRFC3339(text);
  return t.ok() ? *t : base::Time();
}

// Binds the model id and the provider to the two placeholders in that order, so `sql` must have
// exactly those two, as a single count column.
base::Result<std::int64_t> CountOf(sqldb::Queryer& q, std::string_view sql) {
  std::int64_t n = 0;
  TALVOR_RETURN_IF_ERROR(q.QueryRow(sql, kSemanticModelID, kSemanticProvider).Scan(n));
  return n;
}

// What a rebuild writes for one entry, computed before the transaction.
struct PreparedDocument {
  std::int64_t id;
  std::string hash;
  // Both JSON fields are already encoded, so the transaction only binds text.
  std::string vector_json;
  std::string terms_json;
};

}  // namespace

// Every count but history_items is limited to the current model and provider. An entry is stale
// when it has no stored hash or its stored hash differs from SemanticContentHash of its current
// texts. For example, three entries with two documents give stale_items 1.
base::Result<history::SemanticIndexStatus> Log::SemanticIndexStatus() {
  history::SemanticIndexStatus s;
  s.model_id = std::string(kSemanticModelID);
  s.provider = std::string(kSemanticProvider);
  s.dimensions = kSemanticDimensions;
  TALVOR_RETURN_IF_ERROR(db_->QueryRow("SELECT count(*) FROM transcriptions").Scan(s.history_items));
  TALVOR_ASSIGN_OR_RETURN(
      s.indexed_items,
      CountOf(*db_, "SELECT count(*) FROM semantic_documents WHERE model_id = ? AND provider = ?"));
  TALVOR_ASSIGN_OR_RETURN(s.collection_profiles,
                          CountOf(*db_,
                                  "SELECT count(*) FROM semantic_collection_profiles "
                                  "WHERE model_id = ? AND provider = ?"));
  std::string last;
  TALVOR_RETURN_IF_ERROR(
      db_->QueryRow("SELECT COALESCE(max(g), '') FROM ("
                    "SELECT generated_at AS g FROM semantic_documents "
                    "WHERE model_id = ?1 AND provider = ?2 UNION ALL "
                    "SELECT generated_at FROM semantic_collection_profiles "
                    "WHERE model_id = ?1 AND provider = ?2)",
                    kSemanticModelID, kSemanticProvider)
          .Scan(last));
  // The latest generated_at over documents and profiles together; the empty string means no row of
  // this model exists yet.
  s.last_generated_at = ParsedOrZero(last);

  // Stored content hashes keyed by history id, compared below with each entry's current hash.
  TALVOR_ASSIGN_OR_RETURN(auto hashes, SemanticDocumentHashes(*db_));
  // Only the texts decide the hash, so the entries are read without their snapshots.
  sqldb::Rows rows =
      db_->Query("SELECT id, raw_text, replacement_text, processed_text FROM transcriptions");
  // One Entry is reused for every row; each row overwrites the id and all three texts, which are
  // the only fields set.
  Entry e;
  while (rows.Next()) {
    e.id = rows.row().Int64(0);
    e.raw_text = rows.row().Text(1);
    e.replacement_text = rows.row().Text(2);
    e.processed_text = rows.row().Text(3);
    auto it = hashes.find(e.id);
    if (it == hashes.end() || it->second != SemanticContentHash(e)) ++s.stale_items;
  }
  // Checked after the loop so a read failure partway through fails the call instead of giving a
  // short stale count.
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return s;
}

// A limit of 0 or less means every entry; otherwise min(limit, count) entries are read, e.g. count
// 3 with limit 2 reads 2, and with limit 5 reads 3.
base::Result<SemanticIndexBuildResult> Log::RebuildSemanticIndex(int limit) {
  TALVOR_ASSIGN_OR_RETURN(std::int64_t count,
                          CountFiltered("", "", "", base::Time(), base::Time()));
  const std::int64_t n = limit > 0 && count >= limit ? limit : count;
  std::vector<Entry> entries;
  if (n > 0) {
    TALVOR_ASSIGN_OR_RETURN(entries, ListFiltered("", "", "", base::Time(), base::Time(),
                                                  static_cast<int>(n), 0));
  }
  // Collection profiles are built before the transaction too, from the state at this moment.
  TALVOR_ASSIGN_OR_RETURN(std::vector<SemanticProfileBuild> builds,
                          BuildSemanticCollectionProfiles(*this));

  // Everything is computed before BEGIN, so the write lock is held only for the writes.
  std::vector<PreparedDocument> docs;
  docs.reserve(entries.size());
  for (const Entry& e : entries) {
    const std::string& text = CanonicalSearchableText(e);
    docs.push_back({e.id, SemanticContentHash(e), EncodeSemanticVector(SemanticVector(text)),
                    EncodeSemanticTerms(SemanticTopTerms(text, kDocumentTerms))});
  }
  // The entries are no longer needed once their documents are prepared.
  entries.clear();
  // One timestamp for every row written, so the status's last_generated_at equals it.
  const std::string now = StoredTime(clock_->Now());

  SemanticIndexBuildResult result;
  TALVOR_RETURN_IF_ERROR(db_->InTx([&](sqldb::Tx& tx) -> base::Error {
    // Reset inside the body so the counts start from zero each time the body runs.
    result = {};
    // Runs inside the transaction before any write; tests use it to change rows after the
    // preparation above.
    if (semantic_rebuild_hook_) semantic_rebuild_hook_(tx);
    // Drops documents whose entry is gone. Documents of entries that still exist but lay beyond
    // the limit are kept as they are.
    TALVOR_RETURN_IF_ERROR(
        tx.Exec("DELETE FROM semantic_documents "
                "WHERE history_id NOT IN (SELECT id FROM transcriptions)")
            .error());
    // An entry deleted or pruned since it was read is skipped, not a broken foreign key.
    for (const PreparedDocument& d : docs) {
      // The SELECT ... WHERE EXISTS yields no row for a vanished entry, so nothing is inserted and
      // rows_affected is 0; for an existing document the upsert rewrites every column, including
      // the model and provider.
      TALVOR_ASSIGN_OR_RETURN(
          sqldb::ExecResult r,
          tx.Exec("INSERT INTO semantic_documents (history_id, model_id, provider, dimensions, "
                  "content_hash, vector_json, terms_json, generated_at) "
                  "SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8 "
                  "WHERE EXISTS (SELECT 1 FROM transcriptions WHERE id = ?1) "
                  "ON CONFLICT(history_id) DO UPDATE SET model_id = excluded.model_id, "
                  "provider = excluded.provider, dimensions = excluded.dimensions, "
                  "content_hash = excluded.content_hash, vector_json = excluded.vector_json, "
                  "terms_json = excluded.terms_json, generated_at = excluded.generated_at",
                  d.id, kSemanticModelID, kSemanticProvider, kSemanticDimensions, d.hash,
                  d.vector_json, d.terms_json, now));
      // Counts only the rows actually written, so skipped entries are not reported as indexed.
      result.indexed_items += r.rows_affected;
    }
    // Every profile of this model is deleted and then rewritten from the builds, so a collection
    // without a build ends up with no profile.
    TALVOR_RETURN_IF_ERROR(tx.Exec("DELETE FROM semantic_collection_profiles "
                                   "WHERE model_id = ? AND provider = ?",
                                   kSemanticModelID, kSemanticProvider)
                               .error());
    for (const SemanticProfileBuild& b : builds) {
      TALVOR_ASSIGN_OR_RETURN(std::int64_t written,
                              UpsertSemanticCollectionProfileTx(tx, b.collection_id,
                                                                b.item_count, b.vector,
                                                                b.top_terms, now));
      // The returned count is added, rather than one per build, because the upsert can write
      // nothing, as for a collection deleted after its build was made.
      result.collection_profiles += written;
    }
    return {};
  }));
  TALVOR_ASSIGN_OR_RETURN(result.status, SemanticIndexStatus());
  return result;
}

// Ids are trimmed; empty ids, the inbox and repeats are skipped. A collection that no longer
// exists, or whose build is empty, gets its profile deleted. All builds happen before the
// transaction. The result counts the upserted rows only; deletions add nothing.
base::Result<std::int64_t> Log::RefreshSemanticCollectionProfiles(
    std::span<const std::string> collection_ids) {
  struct Plan {
    std::string id;
    std::optional<SemanticProfileBuild> build;  // none: delete the profile
  };
  std::vector<Plan> plans;
  std::set<std::string, std::less<>> seen;
  for (const std::string& raw : collection_ids) {
    const std::string id(base::TrimSpace(raw));
    if (id.empty() || id == kInboxCollectionID || !seen.insert(id).second) continue;
    auto c = CollectionByID(id);
    if (!c.ok()) {
      // Only "no rows" turns into a deletion; any other lookup error aborts before any write.
      if (!base::Is(c.error(), sqldb::kErrNoRows)) return c.error();
      plans.push_back({id, std::nullopt});
      continue;
    }
    TALVOR_ASSIGN_OR_RETURN(std::optional<SemanticProfileBuild> b,
                            BuildSemanticCollectionProfile(*this, *c));
    plans.push_back({id, std::move(b)});
  }
  // Nothing to write, so no transaction is begun.
  if (plans.empty()) return std::int64_t{0};

  std::int64_t upserts = 0;
  TALVOR_ASSIGN_OR_RETURN(sqldb::Tx tx, db_->Begin());
  const std::string now = StoredTime(clock_->Now());
  for (const Plan& p : plans) {
    base::Error err;
    if (p.build) {
      auto r = UpsertSemanticCollectionProfileTx(tx, p.id, p.build->item_count, p.build->vector,
                                                 p.build->top_terms, now);
      if (r.ok()) {
        upserts += *r;
      } else {
        err = r.error();
      }
    } else {
      err = tx.Exec("DELETE FROM semantic_collection_profiles "
                    "WHERE collection_id = ? AND model_id = ? AND provider = ?",
                    p.id, kSemanticModelID, kSemanticProvider)
                .error();
    }
    if (err) {
      (void)tx.Rollback();
      return base::Result<std::int64_t>(err);
    }
  }
  // A failed commit returns its error and discards the upsert count.
  base::Error err = tx.Commit();
  if (err) return err;
  return upserts;
}

// Serialized by semantic_mu_. The cached docs are returned when both counters match; otherwise
// every document of the current model is reread in history_id order, which keeps the ascending ids
// that ScoreSemanticDocuments merges on. Callers hold a shared const snapshot that a later reload
// does not alter.
base::Result<std::shared_ptr<const SemanticDocs>> Log::SemanticDocsCached() {
  std::lock_guard<std::mutex> lock(semantic_mu_);
  // data_version moves when another connection commits; total_changes when this one writes.
  std::int64_t changes = 0, version = 0;
  TALVOR_RETURN_IF_ERROR(
      db_->QueryRow("SELECT total_changes(), (SELECT data_version FROM pragma_data_version)")
          .Scan(changes, version));
  if (semantic_docs_ && semantic_docs_->total_changes == changes &&
      semantic_docs_->data_version == version) {
    return semantic_docs_;
  }
  auto docs = std::make_shared<SemanticDocs>();
  // The counters are taken before the read, so a write committed during it changes them and forces
  // the next call to reload.
  docs->total_changes = changes;
  docs->data_version = version;
  sqldb::Rows rows = db_->Query(
      "SELECT history_id, vector_json FROM semantic_documents "
      "WHERE model_id = ? AND provider = ? ORDER BY history_id",
      kSemanticModelID, kSemanticProvider);
  std::vector<double> v;
  while (rows.Next()) {
    // A decode error fails the call and leaves the previous cache in place. Because its counters
    // still differ, the next call reads again and fails again until the row is fixed.
    TALVOR_RETURN_IF_ERROR(DecodeSemanticVector(rows.row().Text(1), v));
    // A stored vector of another length has a cosine of 0 with every query: zeros say so.
    docs->Add(rows.row().Int64(0), v);
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  // Replaced only after every row was read without error.
  semantic_docs_ = docs;
  return semantic_docs_;
}

}  // namespace talvor::history
