// The privacy-filtered semantic views: hidden entries and private collections never show, and
// no collection membership shows in or influences related entries.

#include <algorithm>

#include "base/strings.h"
#include "history/collection_rule.h"
#include "history/log.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "sqldb/errors.h"

namespace talvor::history {

// Asks SemanticSearch for CandidateLimit(limit) candidates rather than `limit`, because hidden
// entries are dropped afterwards and the visible ones must still fill the page. Kept results stay
// in SemanticSearch's order, and the loop stops once `limit` are kept. A failing visibility check
// fails the whole search rather than skipping that entry.
base::Result<std::vector<SemanticSearchResult>> Log::SemanticSearchVisible(
    std::string_view query, int limit, const PrivacyFilter& filter) {
  if (limit <= 0) limit = 10;
  TALVOR_ASSIGN_OR_RETURN(std::vector<SemanticSearchResult> found,
                          SemanticSearch(query, CandidateLimit(limit)));
  std::vector<SemanticSearchResult> out;
  for (SemanticSearchResult& r : found) {
    if (out.size() >= static_cast<std::size_t>(limit)) break;
    TALVOR_ASSIGN_OR_RETURN(bool visible, IsEntryVisible(r.entry.id, filter));
    if (visible) out.push_back(std::move(r));
  }
  return out;
}

// Every count reflects only what `filter` lets through. history_items counts visible entries, and
// indexed_items counts stored documents whose entry ByIDVisible still returns. stale_items counts
// those among them whose stored hash is missing or differs from SemanticContentHash of the current
// entry.
base::Result<history::SemanticIndexStatus> Log::SemanticIndexStatusVisible(
    const PrivacyFilter& filter) {
  history::SemanticIndexStatus s;
  s.model_id = std::string(kSemanticModelID);
  s.provider = std::string(kSemanticProvider);
  s.dimensions = kSemanticDimensions;
  TALVOR_ASSIGN_OR_RETURN(s.history_items,
                          CountFilteredVisible("", "", "", base::Time(), base::Time(), filter));
  TALVOR_ASSIGN_OR_RETURN(std::vector<SemanticDocument> docs, LoadSemanticDocuments(*db_));
  TALVOR_ASSIGN_OR_RETURN(auto hashes, SemanticDocumentHashes(*db_));
  for (const SemanticDocument& d : docs) {
    auto entry = ByIDVisible(d.history_id, filter);
    if (!entry.ok()) {
      // kErrNoRows leaves the document out of every count; any other error ends the call.
      if (base::Is(entry.error(), sqldb::kErrNoRows)) continue;
      return entry.error();
    }
    ++s.indexed_items;
    auto it = hashes.find(d.history_id);
    if (it == hashes.end() || it->second != SemanticContentHash(*entry)) ++s.stale_items;
  }
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> collections, ListCollectionsVisible(filter));
  for (const Collection& c : collections) {
    // The inbox and empty collections have no profile, so they are not counted.
    if (c.id != kInboxCollectionID && c.count > 0) ++s.collection_profiles;
  }
  return s;
}

base::Result<std::vector<SemanticRelatedHistoryEntry>> Log::SemanticRelatedHistoryByIDVisible(
    std::int64_t history_id, int limit, const PrivacyFilter& filter) {
  // The anchor itself must pass the filter; if ByIDVisible fails, that error is returned before
  // any neighbour is looked up.
  TALVOR_RETURN_IF_ERROR(ByIDVisible(history_id, filter).error());
  if (limit <= 0) limit = 5;
  TALVOR_ASSIGN_OR_RETURN(std::vector<SemanticRelatedHistoryEntry> found,
                          SemanticRelatedHistoryByID(history_id, CandidateLimit(limit)));
  std::vector<SemanticRelatedHistoryEntry> out;
  for (SemanticRelatedHistoryEntry& r : found) {
    TALVOR_ASSIGN_OR_RETURN(bool visible, IsEntryVisible(r.entry.id, filter));
    if (!visible) continue;
    // Removing the shared-collection part of the score keeps membership from ranking results.
    // Example: a score of 0.9 with a boost of 0.2 becomes 0.7 and now falls behind a neighbour at
    // 0.8, which is why the list is sorted again below.
    r.score -= r.shared_collection_boost;
    r.shared_collection_boost = 0;
    r.shared_collections = 0;
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.match_terms.size() != b.match_terms.size()) {
      return a.match_terms.size() > b.match_terms.size();
    }
    if (a.entry.timestamp == b.entry.timestamp) return a.entry.id > b.entry.id;
    return a.entry.timestamp.After(b.entry.timestamp);
  });
  // Truncation comes after the re-sort, because stripping boosts can promote a candidate from
  // beyond the first `limit`.
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(limit);
  return out;
}

base::Result<history::SemanticCollectionProfile> Log::SemanticCollectionProfileVisible(
    std::string_view collection_id, const PrivacyFilter& filter) {
  const std::string id(base::TrimSpace(collection_id));
  if (id.empty()) return base::Error(sqldb::kErrNoRows);
  history::SemanticCollectionProfile p;
  TALVOR_ASSIGN_OR_RETURN(p.collection, CollectionByIDVisible(id, filter));
  p.model_id = std::string(kSemanticModelID);
  p.provider = std::string(kSemanticProvider);
  p.dimensions = kSemanticDimensions;
  std::vector<Entry> entries;
  // An empty collection skips the listing. Otherwise entries come in one page of at most the
  // collection's count, and item_count is how many the listing returned.
  if (p.collection.count > 0) {
    TALVOR_ASSIGN_OR_RETURN(entries, ListFilteredByCollectionVisible(
                                         "", "", "", id, base::Time(), base::Time(),
                                         static_cast<int>(p.collection.count), 0, filter));
  }
  p.item_count = static_cast<std::int64_t>(entries.size());
  std::map<std::string, int> counts;
  for (const Entry& e : entries) {
    // Each entry adds one to each of its own top kProfileMemberTerms terms. A count is therefore
    // the number of member entries a term ranks highly in, not its total occurrences.
    for (std::string& t : SemanticTopTerms(CanonicalSearchableText(e), kProfileMemberTerms)) {
      ++counts[std::move(t)];
    }
  }
  p.top_terms = RankedTerms(counts, kProfileTopTerms);
  p.timeline = SemanticTimelineOf(entries);
  return p;
}

}  // namespace talvor::history
