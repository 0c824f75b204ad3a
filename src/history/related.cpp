// Related entries, collection suggestions and related collections, and their visible forms.

#include <algorithm>
#include <map>
#include <set>

#include "base/strings.h"
#include "history/collection_rows.h"
#include "history/collection_rule.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Number of results used whenever a caller passes a limit of zero or less.
constexpr int kDefaultLimit = 5;
// Least number of similarity terms a candidate must share exactly with the given entry. The
// full-text query ORs prefix terms, so a hit on a single term still comes back from the search and
// is dropped here.
constexpr std::size_t kMinMatchTerms = 2;

// Maps a non-positive limit to the default: 0 and -3 both give 5, while 7 stays 7.
int LimitOr5(int limit) { return limit <= 0 ? kDefaultLimit : limit; }

// Boost for collections shared with the given entry: 0 for none, 0.12 for one, plus 0.03 for each
// further one, capped at 0.18. So 2 gives 0.15, and 3 or more give 0.18.
double SharedCollectionBoost(int shared) {
  if (shared <= 0) return 0;
  return std::min(0.12 + 0.03 * (shared - 1), 0.18);
}

// Orders by score, then by more matched terms, then by newer time stamp, and between equal time
// stamps by larger id, so even identical scores get a fixed order.
void SortRelated(std::vector<RelatedHistoryEntry>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const RelatedHistoryEntry& a, const RelatedHistoryEntry& b) {
                     if (a.score != b.score) return a.score > b.score;
                     if (a.match_terms.size() != b.match_terms.size()) {
                       return a.match_terms.size() > b.match_terms.size();
                     }
                     if (a.entry.timestamp == b.entry.timestamp) return a.entry.id > b.entry.id;
                     return a.entry.timestamp.After(b.entry.timestamp);
                   });
}

// Orders by score descending, then by the count field the member pointer names (matched_items or
// shared_items) descending, then by lower-cased collection name ascending.
template <class T>
void SortByScoreCountName(std::vector<T>& list, int T::*count) {
  std::stable_sort(list.begin(), list.end(), [count](const T& a, const T& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.*count != b.*count) return a.*count > b.*count;
    return base::ToLower(a.collection.name) < base::ToLower(b.collection.name);
  });
}

// Truncates to at most limit elements and leaves a shorter list as it is; callers here pass
// positive limits.
template <class T>
void Cut(std::vector<T>& list, int limit) {
  if (list.size() > static_cast<std::size_t>(limit)) list.resize(static_cast<std::size_t>(limit));
}

}  // namespace

// Runs the full-text search for the prepared query and leaves out the given entry's row. SQLite's
// bm25 gives better hits lower values, so ascending order puts the best first, with newer rowids
// winning ties. TextScore then turns each raw value into a score in [0, 1) that grows with match
// strength.
base::Result<std::vector<Log::Candidate>> Log::FullTextCandidates(std::string_view match,
                                                                  std::int64_t exclude_id,
                                                                  int limit) {
  sqldb::Rows rows = db_->Query(
      "SELECT rowid, bm25(transcriptions_fts) FROM transcriptions_fts "
      "WHERE transcriptions_fts MATCH ? AND rowid != ? "
      "ORDER BY bm25(transcriptions_fts) ASC, rowid DESC LIMIT ?",
      match, exclude_id, limit);
  std::vector<Candidate> out;
  while (rows.Next()) out.push_back({rows.row().Int64(0), TextScore(rows.row().Double(1))});
  // Checked after the loop, so a query failure is reported instead of being read as the end of the
  // rows.
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

// Its similarity terms drive an OR prefix search, and one lookup fetches collections for the given
// entry and all candidates. Each candidate that still exists and shares two exact terms is scored
// from text similarity plus mode, source, recency and shared-collection boosts. candidate_limit
// bounds the search; limit bounds the sorted result.
base::Result<std::vector<RelatedHistoryEntry>> Log::RelatedFor(const Entry& given, int limit,
                                                               int candidate_limit) {
  const std::vector<std::string> terms = SimilarityTerms(CanonicalSearchableText(given));
  const std::string query = SimilarityFTSQueryFromTerms(terms);
  // An entry with no usable term, such as 'to be', returns an empty list without querying the
  // index.
  if (query.empty()) return std::vector<RelatedHistoryEntry>{};
  TALVOR_ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                          FullTextCandidates(query, given.id, candidate_limit));
  // The given id goes into the same batch, so its collections need no separate lookup.
  std::vector<std::int64_t> ids{given.id};
  for (const Candidate& c : candidates) ids.push_back(c.id);
  TALVOR_ASSIGN_OR_RETURN(auto collections, CollectionsForHistoryIDs(ids));
  std::set<std::string> own;
  for (const Collection& c : collections[given.id]) own.insert(c.id);
  // Read once, so every candidate's recency is measured from the same instant.
  const base::Time now = clock_->Now();

  std::vector<RelatedHistoryEntry> out;
  for (const Candidate& candidate : candidates) {
    auto entry = ByID(candidate.id);
    // Pruning on every store makes an entry gone since the search an ordinary case.
    if (!entry.ok() && base::Is(entry.error(), sqldb::kErrNoRows)) continue;
    // Any other lookup failure aborts the whole call rather than returning a partial list.
    if (!entry.ok()) return entry.error();
    RelatedHistoryEntry r;
    r.match_terms = OverlappingTerms(terms, CanonicalSearchableText(*entry));
    // Overlap is exact, not prefix. For the given 'budget planning meeting', 'budget review'
    // shares only budget and is skipped, while 'planning the budget' shares two terms.
    if (r.match_terms.size() < kMinMatchTerms) continue;
    r.text_similarity = candidate.score;
    r.same_mode_boost = RelatedSameModeScore(given, *entry);
    r.same_source_boost = RelatedSameSourceScore(given, *entry);
    r.recent_item_boost = RelatedRecentItemScore(now, entry->timestamp);
    for (const Collection& c : collections[candidate.id]) {
      if (own.contains(c.id)) ++r.shared_collections;
    }
    r.shared_collection_boost = SharedCollectionBoost(r.shared_collections);
    // The score is the plain sum of the five parts: text similarity plus 0.08 mode, 0.04 source,
    // 0.03 recency and 0.15 for two shared collections gives text similarity plus 0.30.
    r.score = r.same_mode_boost + r.text_similarity;
    r.score += r.same_source_boost;
    r.score += r.recent_item_boost;
    r.score += r.shared_collection_boost;
    r.reason = RelatedHistoryReason(r.match_terms);
    // Moved last, after every use of the loaded entry above.
    r.entry = std::move(entry).value();
    out.push_back(std::move(r));
  }
  // Sorting before the cut keeps the best limit entries rather than the first ones found.
  SortRelated(out);
  Cut(out, limit);
  return out;
}

// Unknown ids fail with ByID's error. With the default limit of 5, the search reads
// CandidateLimit(5) = 100 candidates.
base::Result<std::vector<RelatedHistoryEntry>> Log::RelatedHistoryByID(std::int64_t history_id,
                                                                       int limit) {
  TALVOR_ASSIGN_OR_RETURN(Entry given, ByID(history_id));
  const int n = LimitOr5(limit);
  return RelatedFor(given, n, CandidateLimit(n));
}

// The given entry must pass the filter, and a wider related list is computed so enough entries
// remain once hidden ones are removed. For n = 5, wide is 100 and the search pool is
// CandidateLimit(100) = 100.
base::Result<std::vector<RelatedHistoryEntry>> Log::RelatedHistoryByIDVisible(
    std::int64_t history_id, int limit, const PrivacyFilter& filter) {
  TALVOR_ASSIGN_OR_RETURN(Entry given, ByIDVisible(history_id, filter));
  const int n = LimitOr5(limit);
  const int wide = CandidateLimit(n);
  TALVOR_ASSIGN_OR_RETURN(std::vector<RelatedHistoryEntry> all,
                          RelatedFor(given, wide, CandidateLimit(wide)));
  std::vector<RelatedHistoryEntry> out;
  for (RelatedHistoryEntry& r : all) {
    TALVOR_ASSIGN_OR_RETURN(bool visible, IsEntryVisible(r.entry.id, filter));
    if (!visible) continue;
    // The shared-collection part is taken out of the score and zeroed, so visible results are
    // ranked without collection membership.
    r.score -= r.shared_collection_boost;
    r.shared_collection_boost = 0;
    r.shared_collections = 0;
    out.push_back(std::move(r));
  }
  // Re-sorted because removing the collection boost can change the order RelatedFor produced.
  SortRelated(out);
  Cut(out, n);
  return out;
}

// Each candidate that loads (through the filter when one is given) and shares at least two exact
// terms adds its text score and one match to each collection it is filed in. Collections already
// holding the given entry are skipped, and so are private ones when a filter is given. A null
// filter means no visibility checks.
base::Result<std::vector<CollectionSuggestion>> Log::SuggestFor(const Entry& given, int limit,
                                                                const PrivacyFilter* filter) {
  const std::vector<std::string> terms = SimilarityTerms(CanonicalSearchableText(given));
  const std::string query = SimilarityFTSQueryFromTerms(terms);
  if (query.empty()) return std::vector<CollectionSuggestion>{};
  TALVOR_ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                          FullTextCandidates(query, given.id, CandidateLimit(limit)));
  std::vector<std::int64_t> ids{given.id};
  for (const Candidate& c : candidates) ids.push_back(c.id);
  TALVOR_ASSIGN_OR_RETURN(auto collections, CollectionsForHistoryIDs(ids));
  std::set<std::string> own;
  for (const Collection& c : collections[given.id]) own.insert(c.id);

  std::vector<CollectionSuggestion> out;
  std::map<std::string, std::size_t> index;  // collection id -> position in out
  for (const Candidate& candidate : candidates) {
    auto entry = filter ? ByIDVisible(candidate.id, *filter) : ByID(candidate.id);
    // Gone since the search, or hidden: no evidence either way.
    if (!entry.ok() && base::Is(entry.error(), sqldb::kErrNoRows)) continue;
    if (!entry.ok()) return entry.error();
    if (OverlappingTerms(terms, CanonicalSearchableText(*entry)).size() < kMinMatchTerms) continue;
    for (const Collection& c : collections[candidate.id]) {
      if (own.contains(c.id) || (filter && c.is_private)) continue;
      // try_emplace records a new collection at the position it is about to take in out and leaves
      // an existing one untouched, so each collection appears once. E.g. with the given entry in
      // work, a (work, home) and b (home, inbox) give home two matches and both text scores, inbox
      // one match, and work none.
      auto [it, added] = index.try_emplace(c.id, out.size());
      if (added) out.push_back(CollectionSuggestion{c, 0, 0});
      out[it->second].score += candidate.score;
      ++out[it->second].matched_items;
    }
  }
  // Suggestions with equal summed scores fall back to more matched items, then to name.
  SortByScoreCountName(out, &CollectionSuggestion::matched_items);
  Cut(out, limit);
  return out;
}

base::Result<std::vector<CollectionSuggestion>> Log::SuggestCollectionsForEntry(
    std::int64_t history_id, int limit) {
  TALVOR_ASSIGN_OR_RETURN(Entry given, ByID(history_id));
  return SuggestFor(given, LimitOr5(limit), nullptr);
}

base::Result<std::vector<CollectionSuggestion>> Log::SuggestCollectionsForEntryVisible(
    std::int64_t history_id, int limit, const PrivacyFilter& filter) {
  TALVOR_ASSIGN_OR_RETURN(Entry given, ByIDVisible(history_id, filter));
  // Passes the filter, so hidden similar entries and private collections are left out.
  return SuggestFor(given, LimitOr5(limit), &filter);
}

// The query joins membership rows on shared entries to count, for each other collection, the
// entries it shares with this one and its total size. The score is shared items over the smaller
// size. The SQL LIMIT picks rows by shared count and name, before the re-sort by score.
base::Result<std::vector<RelatedCollection>> Log::RelatedCollections(
    std::string_view collection_id, int limit) {
  const std::string id(base::TrimSpace(collection_id));
  // A blank or whitespace-only id is rejected before any lookup.
  if (id.empty()) return base::NewError("collection id is required");
  TALVOR_ASSIGN_OR_RETURN(Collection given, CollectionByID(id));
  // An empty collection shares nothing, so the query is skipped.
  if (given.count == 0) return std::vector<RelatedCollection>{};
  // Built once. The reads below take the collection columns from positions 0 to 8, the shared
  // count from 9 and the total from 10.
  static const std::string sql =
      "SELECT " + std::string(kCollectionColumns) +
      ", COUNT(*) AS shared, (SELECT COUNT(*) FROM history_collections total "
      "WHERE total.collection_id = c.id) "
      "FROM history_collections own "
      "JOIN history_collections other ON other.history_id = own.history_id "
      "AND other.collection_id != own.collection_id "
      "JOIN collections c ON c.id = other.collection_id "
      "WHERE own.collection_id = ? GROUP BY c.id ORDER BY shared DESC, lower(c.name) LIMIT ?";
  sqldb::Rows rows = db_->Query(sql, id, LimitOr5(limit));
  std::vector<RelatedCollection> out;
  while (rows.Next()) {
    RelatedCollection r;
    r.collection = ScanCollectionBase(rows.row(), 0, false);
    r.shared_items = static_cast<int>(rows.row().Int64(9));
    r.total_items = static_cast<int>(rows.row().Int64(10));
    // The collection's count is replaced by the total counted in the same query.
    r.collection.count = r.total_items;
    // E.g. a holds 4 entries, b holds 10, and they share 2: both directions score 2 / min(4, 10) =
    // 0.5.
    const std::int64_t smaller = std::min<std::int64_t>(given.count, r.total_items);
    // Guarded, so a zero size leaves the score at 0 instead of dividing by zero.
    if (smaller > 0) r.score = double(r.shared_items) / double(smaller);
    out.push_back(std::move(r));
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  // Re-sorts the SQL-limited rows by the overlap score, whose order can differ from the
  // shared-count order.
  SortByScoreCountName(out, &RelatedCollection::shared_items);
  return out;
}

// Counts the entries of collection_id that pass the filter and are also filed in other_id. The
// EXISTS clause refers to the entry alias t of the built statement, and other_id is appended last
// to match the position of its placeholder.
base::Result<std::int64_t> Log::VisibleSharedCollectionItems(std::string_view collection_id,
                                                             std::string_view other_id,
                                                             const PrivacyFilter& filter) {
  BuiltQuery q = BuildFilterQueryWithPrivacy("SELECT COUNT(*)", "", "", "", collection_id, {}, {},
                                             false, 0, 0, &filter);
  // A filter always adds a condition, so the statement already has its WHERE.
  q.sql += " AND EXISTS (SELECT 1 FROM history_collections shared "
           "WHERE shared.history_id = t.id AND shared.collection_id = ?)";
  q.args.emplace_back(other_id);
  return CountEntries(q.sql, q.args);
}

// Only collections the filter lists are compared, and a separate count query per collection gives
// the visible shared entries. Sizes come from the visible listing, and the limit is applied after
// the score sort.
base::Result<std::vector<RelatedCollection>> Log::RelatedCollectionsVisible(
    std::string_view collection_id, int limit, const PrivacyFilter& filter) {
  TALVOR_ASSIGN_OR_RETURN(Collection given, CollectionByIDVisible(collection_id, filter));
  if (given.count == 0) return std::vector<RelatedCollection>{};
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> all, ListCollectionsVisible(filter));
  std::vector<RelatedCollection> out;
  for (Collection& c : all) {
    if (c.id == given.id) continue;
    TALVOR_ASSIGN_OR_RETURN(std::int64_t shared,
                            VisibleSharedCollectionItems(given.id, c.id, filter));
    // Collections sharing no visible entry are left out, as the join leaves them out in the
    // unfiltered query.
    if (shared <= 0) continue;
    RelatedCollection r;
    r.shared_items = static_cast<int>(shared);
    r.total_items = static_cast<int>(c.count);
    const std::int64_t smaller = std::min(given.count, c.count);
    if (smaller > 0) r.score = double(shared) / double(smaller);
    // Moved only after its id and count have been read above.
    r.collection = std::move(c);
    out.push_back(std::move(r));
  }
  SortByScoreCountName(out, &RelatedCollection::shared_items);
  Cut(out, LimitOr5(limit));
  return out;
}

}  // namespace talvor::history
