// A collection's semantic profile with its monthly timeline.

#include "base/strings.h"
#include "history/collection_rule.h"
#include "history/log.h"
#include "history/semantic_model.h"
#include "history/semantic_store.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Each entry adds at most its 12 top terms, each once, so a month's count for a term is how many
// of its entries rank that term among their top 12.
constexpr int kEntryTerms = 12;
constexpr int kMonthTerms = 5;

struct BucketData {
  std::int64_t count = 0;
  std::map<std::string, int> terms;
};

}  // namespace

// Buckets entries by their local-time month, so month borders follow the local zone, and returns
// the buckets in the map's key order. Empty input gives no buckets.
std::vector<SemanticTimelineBucket> SemanticTimelineOf(const std::vector<Entry>& entries) {
  std::map<std::string, BucketData> months;
  for (const Entry& e : entries) {
    BucketData& b = months[e.timestamp.Local().Format("2006-01")];
    ++b.count;
    for (std::string& t : SemanticTopTerms(CanonicalSearchableText(e), kEntryTerms)) {
      ++b.terms[std::move(t)];
    }
  }
  std::vector<SemanticTimelineBucket> out;
  out.reserve(months.size());
  for (const auto& [month, b] : months) {
    out.push_back({month, b.count, RankedTerms(b.terms, kMonthTerms)});
  }
  return out;
}

// The model fields start as the current constants and are replaced only by a stored row for this
// collection under the same model id and provider.
base::Result<history::SemanticCollectionProfile> Log::SemanticCollectionProfile(
    std::string_view collection_id) {
  const std::string id(base::TrimSpace(collection_id));
  if (id.empty()) return base::NewError("collection id is required");
  history::SemanticCollectionProfile p;
  TALVOR_ASSIGN_OR_RETURN(p.collection, CollectionByID(id));
  p.model_id = std::string(kSemanticModelID);
  p.provider = std::string(kSemanticProvider);
  p.dimensions = kSemanticDimensions;
  std::string terms_json, generated_at;
  base::Error err =
      db_->QueryRow("SELECT model_id, provider, dimensions, item_count, top_terms_json, "
                    "generated_at FROM semantic_collection_profiles "
                    "WHERE collection_id = ? AND model_id = ? AND provider = ?",
                    id, kSemanticModelID, kSemanticProvider)
          .Scan(p.model_id, p.provider, p.dimensions, p.item_count, terms_json, generated_at);
  // Without a stored row, the item count falls back to the collection's own count and top terms
  // stay empty. Any other database error ends the call.
  if (base::Is(err, sqldb::kErrNoRows)) {
    p.item_count = p.collection.count;
  } else if (err) {
    return err;
  } else {
    // Unreadable stored terms give an empty list, and an unparsable time leaves generated_at at
    // its default; neither fails the call.
    p.top_terms = DecodeSemanticTerms(terms_json);
    auto t = base::ParseRFC3339(generated_at);
    if (t.ok()) p.generated_at = *t;
  }

  // The timeline over the collection's members as they are now.
  TALVOR_ASSIGN_OR_RETURN(std::int64_t count, CountFilteredByCollection("", "", "", id,
                                                                        base::Time(), base::Time()));
  // The member count is passed as the page size so one call lists every member. The timeline is
  // rebuilt on each call and never read from storage.
  if (count > 0) {
    TALVOR_ASSIGN_OR_RETURN(std::vector<Entry> entries,
                            ListFilteredByCollection("", "", "", id, base::Time(), base::Time(),
                                                     static_cast<int>(count), 0));
    p.timeline = SemanticTimelineOf(entries);
  }
  return p;
}

}  // namespace talvor::history
