// The inbox review: local collection proposals for the newest inbox items.

#include "history/inbox_review.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/strings.h"
#include "history/log.h"
#include "history/related.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Used when the caller asks for zero or fewer inbox items.
constexpr int kDefaultReviewItems = 10;
// Upper bound on inbox items per review, whatever the caller asks.
constexpr int kMaxReviewItems = 25;
// Proposals kept per item, and the default when a limit below 1 is passed.
constexpr int kProposalsPerItem = 5;
// A full-text candidate must share at least this many terms with the entry to count as evidence.
constexpr std::size_t kMinReviewMatchTerms = 2;
// Profile similarities below this are ignored; those at or above it add kProfileWeight times the
// similarity to a proposal's score.
constexpr double kMinProfileSimilarity = 0.18;
constexpr double kProfileWeight = 0.35;
// At most this many related words are kept on a proposal.
constexpr int kRelatedWords = 4;

// For example 0 gives 10, 12 gives 12 and 40 gives 25.
int ReviewItems(int n) {
  if (n <= 0) return kDefaultReviewItems;
  return std::min(n, kMaxReviewItems);
}

// The dot product in slot order; 0 for vectors of different or no length, and for a negative one.
double ProfileSimilarity(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum > 0 ? sum : 0;
}

}  // namespace

// Trims each word, drops empty ones and keeps only the first spelling of each case-insensitive
// duplicate, taking first before more until limit words are held. With first {"Cat"}, more {"cat",
// " dog ", "x"} and limit 2 the result is {"Cat", "dog"}. A limit below 1 returns first untouched
// and untrimmed.
std::vector<std::string> MergeLimitedStrings(const std::vector<std::string>& first,
                                             const std::vector<std::string>& more, int limit) {
  if (limit < 1) return first;
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::vector<std::string>* list : {&first, &more}) {
    for (const std::string& raw : *list) {
      if (out.size() >= static_cast<std::size_t>(limit)) return out;
      const std::string_view word = base::TrimSpace(raw);
      if (word.empty() || !seen.insert(base::ToLower(word)).second) continue;
      out.emplace_back(word);
    }
  }
  return out;
}

// Related words take precedence; otherwise a profile score above the text score names the profile,
// any positive text score names the content, and a proposal with neither gets the generic reason.
// Equal non-zero scores give "Similar Content".
std::string InboxReviewSuggestionReason(const InboxReviewSuggestion& s) {
  if (!s.related_words.empty()) {
    std::string out = "Related Words: ";
    for (std::size_t i = 0; i < s.related_words.size(); ++i) {
      if (i > 0) out += ", ";
      out += s.related_words[i];
    }
    return out;
  }
  if (s.components.text_score < s.components.profile_score) return "Similar collection profile";
  if (s.components.text_score > 0) return "Similar Content";
  return "Possible collection match";
}

base::Result<std::vector<InboxReviewSuggestion>> Log::LocalCollectionReviewSuggestions(
    const std::vector<Collection>& collections, int limit, const Entry& entry,
    const ReviewVisibility* visible) {
  std::vector<InboxReviewSuggestion> out;
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> own_list, CollectionsForHistoryID(entry.id));
  std::set<std::string, std::less<>> own;
  for (const Collection& c : own_list) own.insert(c.id);
  std::map<std::string, const Collection*, std::less<>> eligible;
  // Only collections with an id, other than the inbox and not already holding the entry, can be
  // proposed; for a repeated id the first is kept.
  for (const Collection& c : collections) {
    if (c.id.empty() || c.id == kInboxCollectionID || own.contains(c.id)) continue;
    eligible.emplace(c.id, &c);
  }
  // Returns before any search when nothing can be proposed.
  if (eligible.empty()) return out;

  const std::string& text = CanonicalSearchableText(entry);
  const std::vector<std::string> terms = SimilarityTerms(text);
  // An empty query skips the full-text step; profiles can still propose collections.
  const std::string query = SimilarityFTSQueryFromTerms(terms);
  if (limit < 1) limit = kProposalsPerItem;

  std::map<std::string, std::size_t, std::less<>> index;  // collection id -> position in out
  // Gives each collection one proposal in out, found through index, so full-text and profile
  // evidence add up on it. The returned reference is used before the next call, since a later
  // push_back may move out's elements.
  auto proposal = [&](const Collection& c) -> InboxReviewSuggestion& {
    auto [it, added] = index.try_emplace(c.id, out.size());
    if (added) {
      InboxReviewSuggestion s;
      s.source = std::string(kInboxReviewSourceLocal);
      s.collection = c;
      s.collection_id = c.id;
      out.push_back(std::move(s));
    }
    return out[it->second];
  };

  if (!query.empty()) {
    TALVOR_ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                            FullTextCandidates(query, entry.id, CandidateLimit(limit)));
    std::vector<std::int64_t> ids;
    ids.reserve(candidates.size());
    for (const Candidate& c : candidates) ids.push_back(c.id);
    TALVOR_ASSIGN_OR_RETURN(auto by_id, CollectionsForHistoryIDs(ids));
    for (const Candidate& candidate : candidates) {
      // A hidden entry gives the visible review no evidence, as a missing one.
      auto found = visible ? ByIDVisible(candidate.id, *visible->filter) : ByID(candidate.id);
      if (!found.ok()) {
        // An entry that no longer exists, or is hidden, is skipped; any other lookup error fails
        // the whole call.
        if (base::Is(found.error(), sqldb::kErrNoRows)) continue;
        return found.error();
      }
      const std::vector<std::string> match =
          OverlappingTerms(terms, CanonicalSearchableText(*found));
      // A candidate sharing fewer than two terms gives no evidence.
      if (match.size() < kMinReviewMatchTerms) continue;
      for (const Collection& c : by_id[candidate.id]) {
        auto it = eligible.find(c.id);
        if (it == eligible.end()) continue;
        InboxReviewSuggestion& s = proposal(*it->second);
        // Each matching candidate adds its full score to every eligible collection it belongs to
        // and counts as one matched item there.
        s.score += candidate.score;
        s.components.text_score += candidate.score;
        ++s.components.matched_items;
        s.related_words = MergeLimitedStrings(s.related_words, match, kRelatedWords);
      }
    }
  }

  // Profiles are read even when the full-text step was skipped.
  TALVOR_ASSIGN_OR_RETURN(auto profiles, SemanticCollectionProfileVectors(*db_));
  if (!profiles.empty()) {
    const std::vector<double> vector = SemanticVector(text);
    for (const auto& [id, profile] : profiles) {
      auto it = eligible.find(id);
      if (it == eligible.end()) continue;
      // In a visible review, only collections listed as having no hidden members may use their
      // stored profile.
      if (visible && !visible->profile_ids.contains(id)) continue;
      const double similarity = ProfileSimilarity(vector, profile.vector);
      if (similarity < kMinProfileSimilarity) continue;
      InboxReviewSuggestion& s = proposal(*it->second);
      // Set, not added, since each collection has one profile. Its weighted share adds to the
      // score: a text score of 0.6 and a similarity of 0.5 give 0.6 + 0.35 × 0.5 = 0.775.
      s.components.profile_score = similarity;
      s.score += kProfileWeight * similarity;
      s.related_words = MergeLimitedStrings(
          s.related_words, OverlappingTerms(terms, base::Join(profile.top_terms, " ")),
          kRelatedWords);
    }
  }

  for (InboxReviewSuggestion& s : out) {
    // The score has no upper bound while confidence is held to 0 through 1: a score of 1.4 shows
    // as 1.0.
    s.confidence = std::clamp(s.score, 0.0, 1.0);
    s.reason = InboxReviewSuggestionReason(s);
  }
  // Highest score first, then more matched items, then the collection name compared
  // case-insensitively; stable_sort keeps creation order for full ties.
  std::stable_sort(out.begin(), out.end(),
                   [](const InboxReviewSuggestion& a, const InboxReviewSuggestion& b) {
                     if (a.score != b.score) return a.score > b.score;
                     if (a.components.matched_items != b.components.matched_items) {
                       return a.components.matched_items > b.components.matched_items;
                     }
                     return base::ToLower(a.collection->name) < base::ToLower(b.collection->name);
                   });
  // Cut after sorting, so the best-ranked proposals remain.
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

base::Result<std::vector<InboxReviewItem>> Log::ReviewItemsOf(
    std::vector<Entry> entries, const std::vector<Collection>& collections,
    const ReviewVisibility* visible) {
  std::vector<InboxReviewItem> items;
  items.reserve(entries.size());
  for (Entry& e : entries) {
    InboxReviewItem item;
    // An item whose proposals fail keeps its entry and records the message in error, instead of
    // failing the whole review.
    auto proposals = LocalCollectionReviewSuggestions(collections, kProposalsPerItem, e, visible);
    if (proposals.ok()) {
      item.local_suggestions = std::move(proposals).value();
    } else {
      item.error = proposals.error().message();
    }
    item.entry = std::move(e);
    items.push_back(std::move(item));
  }
  return items;
}

base::Result<std::vector<InboxReviewItem>> Log::ReviewInbox(int items) {
  // Inbox entries with no other filter and no time bounds, capped by ReviewItems; every collection
  // is passed on, and the inbox itself is excluded later.
  TALVOR_ASSIGN_OR_RETURN(std::vector<Entry> entries,
                          ListFilteredByCollection("", "", "", kInboxCollectionID, base::Time(),
                                                   base::Time(), ReviewItems(items), 0));
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> collections, ListCollections());
  return ReviewItemsOf(std::move(entries), collections, nullptr);
}

base::Result<std::vector<InboxReviewItem>> Log::ReviewInboxVisible(int items,
                                                                   const PrivacyFilter& filter) {
  // A hidden inbox gives an empty review, not an error.
  if (!CollectionByIDVisible(kInboxCollectionID, filter).ok()) {
    return std::vector<InboxReviewItem>{};
  }
  TALVOR_ASSIGN_OR_RETURN(
      std::vector<Entry> entries,
      ListFilteredByCollectionVisible("", "", "", kInboxCollectionID, base::Time(), base::Time(),
                                      ReviewItems(items), 0, filter));
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> collections, ListCollectionsVisible(filter));
  // A stored profile sums every member: only one without hidden members is evidence here.
  TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> all, ListCollections());
  std::map<std::string, std::int64_t, std::less<>> members;
  // Member counts seen without the filter. A visible collection whose visible count matches has no
  // hidden members; with 3 of 5 members visible, its profile is not used.
  for (const Collection& c : all) members.emplace(c.id, c.count);
  // Holds the filter's address, so it is used only within this call.
  ReviewVisibility visible{&filter, {}};
  for (const Collection& c : collections) {
    auto it = members.find(c.id);
    if (it != members.end() && it->second == c.count) visible.profile_ids.insert(c.id);
  }
  return ReviewItemsOf(std::move(entries), collections, &visible);
}

}  // namespace talvor::history
