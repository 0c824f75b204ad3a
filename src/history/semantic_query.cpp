// Semantic search and semantically related entries over the cached documents.
//
// Both score every document by vector (and text) first, then read entries best first and stop
// once no unread document can still reach the first `limit` places; the result equals reading
// every document and sorting.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "history/collection_rule.h"
#include "history/log.h"
#include "history/related.h"
#include "history/semantic_docs.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Used when the caller passes a limit of zero or less.
constexpr int kDefaultSearchLimit = 10;
constexpr int kDefaultRelatedLimit = 5;
// How many of the query's top terms are checked against each result's text to fill match_terms.
constexpr int kQueryTerms = 16;
// Cap on the full-text hits whose scores feed plain search.
constexpr int kSearchTextHits = 100;
// The largest sum of the four boosts of a related entry, added in their order.
constexpr double kMaxBoosts[] = {0.08, 0.04, 0.06, 0.18};


// Candidates best first, sorted lazily: only as much of the list as the walk reaches.
class BestFirst {
 public:
  explicit BestFirst(std::vector<SemanticScored> items) : items_(std::move(items)) {}
  bool Done() const { return next_ >= items_.size(); }
  // Must not be called once Done is true. When reading reaches the end of the sorted prefix, the
  // next chunk is picked from the unsorted rest: 64 items first, then four times the prefix (256,
  // then 1024). Picking from the rest alone is enough because every item in the prefix already
  // ranks above it.
  const SemanticScored& Peek() {
    if (next_ >= sorted_) {
      const std::size_t upto = std::min(items_.size(), std::max<std::size_t>(64, sorted_ * 4));
      std::partial_sort(items_.begin() + sorted_, items_.begin() + upto, items_.end(), Before);
      sorted_ = upto;
    }
    return items_[next_];
  }
  void Pop() { ++next_; }

 private:
  static bool Before(const SemanticScored& a, const SemanticScored& b) {
    // Ties on key go to the lower document index, so the read order is fully determined.
    return a.key > b.key || (a.key == b.key && a.doc < b.doc);
  }
  std::vector<SemanticScored> items_;
  // items_[0, sorted_) are in final order, and next_ is the next one to read.
  std::size_t sorted_ = 0;
  std::size_t next_ = 0;
};

// Higher score, more match terms, then the newer time stamp (the higher id when equal).
template <typename R>
bool SemanticBefore(const R& a, const R& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.match_terms.size() != b.match_terms.size()) {
    return a.match_terms.size() > b.match_terms.size();
  }
  if (a.entry.timestamp == b.entry.timestamp) return a.entry.id > b.entry.id;
  return a.entry.timestamp.After(b.entry.timestamp);
}

template <typename R>
void SortAndCut(std::vector<R>& results, int limit) {
  // The sort is stable, so results equal on every tie-break keep their read order. limit must be
  // positive, which both callers ensure.
  std::stable_sort(results.begin(), results.end(), SemanticBefore<R>);
  if (results.size() > static_cast<std::size_t>(limit)) results.resize(limit);
}

// The `limit`-th best score among held results, or nothing while fewer are held.
template <typename R>
std::optional<double> LimitthScore(const std::vector<R>& held, int limit) {
  // Works on a copy of the scores with nth_element, so held results keep their order. For example,
  // with limit 3 and scores 0.9, 0.4, 0.7, 0.8 it returns 0.7.
  if (held.size() < static_cast<std::size_t>(limit)) return std::nullopt;
  std::vector<double> scores;
  scores.reserve(held.size());
  for (const R& r : held) scores.push_back(r.score);
  std::nth_element(scores.begin(), scores.begin() + (limit - 1), scores.end(),
                   std::greater<double>());
  return scores[limit - 1];
}


}  // namespace

// Shows at most the first four match terms in their given order. Without terms, an embedding
// similarity at least as high as the text one wins, so a tie reads "Similar Content".
std::string SemanticReason(const std::vector<std::string>& match_terms, double embedding,
                           double text) {
  if (!match_terms.empty()) {
    const std::size_t n = std::min<std::size_t>(4, match_terms.size());
    std::string out = "Related Words: ";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      out += match_terms[i];
    }
    return out;
  }
  return embedding >= text ? "Similar Content" : "Text match";
}

// Text scores of the full-text hits of the text's similarity terms, best hits first; empty
// without terms.
base::Result<std::map<std::int64_t, double>> SemanticBM25Scores(sqldb::Queryer& q,
                                                                std::string_view text,
                                                                int limit) {
  // An empty term query returns no scores without touching the database. FTS5 bm25 is lower for
  // better matches, so ascending order keeps the best hits under the limit, with the higher rowid
  // first on ties. A non-positive limit means 100.
  std::map<std::int64_t, double> out;
  const std::string match = SimilarityFTSQuery(text);
  if (match.empty()) return out;
  if (limit <= 0) limit = 100;
  sqldb::Rows rows = q.Query(
      "SELECT rowid, bm25(transcriptions_fts) FROM transcriptions_fts "
      "WHERE transcriptions_fts MATCH ? ORDER BY bm25(transcriptions_fts) ASC, rowid DESC "
      "LIMIT ?",
      match, limit);
  while (rows.Next()) out.emplace(rows.row().Int64(0), TextScore(rows.row().Double(1)));
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

base::Result<std::vector<SemanticSearchResult>> Log::SemanticSearch(std::string_view query,
                                                                   int limit) {
  std::vector<SemanticSearchResult> results;
  const std::string_view q = base::TrimSpace(query);
  // A blank query gives an empty result, not an error.
  if (q.empty()) return results;
  const std::vector<double> qv = SemanticVector(q);
  auto text = SemanticBM25Scores(*db_, q, kSearchTextHits);
  // A failed full-text lookup is dropped, and the search goes on with vector scores alone.
  const std::map<std::int64_t, double> text_scores =
      text.ok() ? std::move(text).value() : std::map<std::int64_t, double>{};
  const std::vector<std::string> terms = SemanticTopTerms(q, kQueryTerms);
  if (limit <= 0) limit = kDefaultSearchLimit;

  TALVOR_ASSIGN_OR_RETURN(std::shared_ptr<const SemanticDocs> docs, SemanticDocsCached());
  BestFirst order(ScoreSemanticDocuments(*docs, qv, text_scores, 0.75, 0.25, 0));
  std::optional<double> cut;
  while (!order.Done()) {
    const SemanticScored s = order.Peek();
    // Documents whose key equals the cut are still read, so all ties at the limit-th place reach
    // the final sort and its match-term tie-break.
    if (cut && s.key < *cut) break;
    order.Pop();
    auto entry = ByID(docs->ids[s.doc]);
    if (!entry.ok()) {
      // Entries removed since the documents were cached are skipped and do not count toward the
      // limit.
      if (base::Is(entry.error(), sqldb::kErrNoRows)) continue;
      return entry.error();
    }
    SemanticSearchResult r;
    r.entry = std::move(entry).value();
    r.embedding_similarity = s.embedding;
    r.text_similarity = s.text;
    r.match_terms = OverlappingTerms(terms, CanonicalSearchableText(r.entry));
    r.reason = SemanticReason(r.match_terms, s.embedding, s.text);
    r.score = s.key;
    results.push_back(std::move(r));
    // Read in falling score order, so the limit-th read result holds the limit-th best score.
    if (!cut && results.size() == static_cast<std::size_t>(limit)) cut = results.back().score;
  }
  SortAndCut(results, limit);
  return results;
}

// Uses the entry's stored vector when there is one and otherwise computes it from its text, so an
// entry not yet indexed still finds neighbours. The number of text hits and the batch size are
// both capped by CandidateLimit of the result count.
base::Result<std::vector<SemanticRelatedHistoryEntry>> Log::SemanticRelatedHistoryByID(
    std::int64_t history_id, int limit) {
  TALVOR_ASSIGN_OR_RETURN(Entry given, ByID(history_id));
  const std::string& given_text = CanonicalSearchableText(given);
  TALVOR_ASSIGN_OR_RETURN(std::optional<std::vector<double>> stored,
                          history::SemanticDocumentVector(*db_, given.id));
  const std::vector<double> gv = stored ? std::move(*stored) : SemanticVector(given_text);
  if (limit < 1) limit = kDefaultRelatedLimit;
  const int candidate_limit = CandidateLimit(limit);
  auto text = SemanticBM25Scores(*db_, given_text, candidate_limit);
  const std::map<std::int64_t, double> text_scores =
      text.ok() ? std::move(text).value() : std::map<std::int64_t, double>{};
  const std::vector<std::string> terms = SemanticTopTerms(given_text, kQueryTerms);

  TALVOR_ASSIGN_OR_RETURN(std::shared_ptr<const SemanticDocs> docs, SemanticDocsCached());
  std::unordered_set<std::string> given_collections;
  {
    // Looks up the given entry's collections once. Blank ids are left out so they cannot count as
    // shared.
    const std::int64_t ids[] = {given.id};
    TALVOR_ASSIGN_OR_RETURN(auto by_id, CollectionsForHistoryIDs(ids));
    for (const Collection& c : by_id[given.id]) {
      if (!c.id.empty()) given_collections.insert(c.id);
    }
  }
  const base::Time now = clock_->Now();

  BestFirst order(ScoreSemanticDocuments(*docs, gv, text_scores, 0.55, 0.45, given.id));
  std::vector<SemanticRelatedHistoryEntry> results;
  std::vector<SemanticScored> batch;
  std::vector<Entry> batch_entries;
  std::vector<std::int64_t> batch_ids;
  for (;;) {
    // The bound of an unread document: its base score plus every boost at its largest.
    const std::optional<double> cut = LimitthScore(results, limit);
    batch.clear();
    // Each round reads at most candidate_limit documents. The bound adds the 0.36 sum of
    // kMaxBoosts to the key. For example, with a limit-th held score of 0.70, a document keyed
    // 0.33 has a bound of 0.69 and ends the round, and every later document has a key no higher.
    // The first round has no cut and takes a full batch.
    while (!order.Done() && batch.size() < static_cast<std::size_t>(candidate_limit)) {
      const SemanticScored& s = order.Peek();
      double bound = s.key;
      for (double b : kMaxBoosts) bound += b;
      if (cut && bound < *cut) break;
      batch.push_back(s);
      order.Pop();
    }
    if (batch.empty()) break;
    batch_entries.clear();
    batch_ids.clear();
    std::vector<SemanticScored> kept;
    for (const SemanticScored& s : batch) {
      auto entry = ByID(docs->ids[s.doc]);
      if (!entry.ok()) {
        if (base::Is(entry.error(), sqldb::kErrNoRows)) continue;
        return entry.error();
      }
      batch_ids.push_back(entry->id);
      batch_entries.push_back(std::move(entry).value());
      kept.push_back(s);
    }
    // If every entry of the batch is gone, the next round starts. The walk has already moved past
    // them, so the loop still ends.
    if (batch_entries.empty()) continue;
    std::map<std::int64_t, std::vector<Collection>> collections;
    // When the given entry has no collections, no document can share one, so the lookup is skipped
    // and the boost stays zero.
    if (!given_collections.empty()) {
      TALVOR_ASSIGN_OR_RETURN(collections, CollectionsForHistoryIDs(batch_ids));
    }
    for (std::size_t i = 0; i < batch_entries.size(); ++i) {
      const SemanticScored& s = kept[i];
      SemanticRelatedHistoryEntry r;
      r.entry = std::move(batch_entries[i]);
      r.embedding_similarity = s.embedding;
      r.text_similarity = s.text;
      r.match_terms = OverlappingTerms(terms, CanonicalSearchableText(r.entry));
      r.same_mode_boost = RelatedSameModeScore(given, r.entry);
      r.same_source_boost = RelatedSameSourceScore(given, r.entry);
      r.recent_item_boost = RelatedRecentItemScore(now, r.entry.timestamp);
      if (!given_collections.empty()) {
        for (const Collection& c : collections[r.entry.id]) {
          if (given_collections.contains(c.id)) ++r.shared_collections;
        }
      }
      if (r.shared_collections > 0) {
        // One shared collection gives 0.12, two give 0.15, and three or more give the 0.18 cap,
        // the last value of kMaxBoosts.
        r.shared_collection_boost = std::min(0.18, 0.12 + 0.03 * (r.shared_collections - 1));
      }
      r.reason = SemanticReason(r.match_terms, s.embedding, s.text);
      // The final score adds the boosts to the key. The cut is taken from these boosted scores,
      // while the bound uses keys plus the largest possible boosts.
      r.score = s.key + r.same_mode_boost + r.same_source_boost + r.recent_item_boost +
                r.shared_collection_boost;
      results.push_back(std::move(r));
    }
  }
  SortAndCut(results, limit);
  return results;
}

}  // namespace talvor::history
