// Collection summaries: built locally, stored one per collection, or made over visible members.

#include "history/collection_summary.h"

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/related.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// Used when the caller's limit is zero or negative.
constexpr int kDefaultSummaryItems = 50;
// At most six recurring terms appear in a summary.
constexpr std::size_t kSummaryTerms = 6;

}  // namespace

base::json::Value ToJSON(const CollectionSummary& s) {
  base::json::Value v = base::json::Value::object();
  v["collection_id"] = s.collection_id;
  v["summary"] = s.summary;
  v["generated_at"] = s.generated_at.Format(base::kRFC3339Nano);
  if (!s.source_model.empty()) v["source_model"] = s.source_model;
  if (!s.source_provider.empty()) v["source_provider"] = s.source_provider;
  return v;
}

std::string BuildLocalCollectionSummary(const std::vector<Entry>& entries,
                                        const Collection& collection) {
  // No members gives, for example, "Reading has no items yet.", with no count, terms or date.
  if (entries.empty()) return collection.name + " has no items yet.";
  std::map<std::string, int> counts;
  for (const Entry& e : entries) {
    // Each entry adds one for every term SimilarityTerms returns for its canonical text.
    for (std::string& t : SimilarityTerms(CanonicalSearchableText(e))) ++counts[std::move(t)];
  }
  std::vector<std::pair<std::string, int>> ranked(counts.begin(), counts.end());
  // The map is in byte order already, so a stable sort by count keeps ties in byte order.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // For example, counts {api:3, cache:3, db:5} rank as db, api, cache: higher counts first, and
  // ties stay in byte order.
  if (ranked.size() > kSummaryTerms) ranked.resize(kSummaryTerms);

  std::vector<std::string> parts;
  // The number comes from collection.count, not from how many entries were read, so a small limit
  // does not change it; the noun is "item" only for exactly 1.
  parts.push_back(collection.name + " contains " + std::to_string(collection.count) + " item" +
                  (collection.count == 1 ? "" : "s"));
  if (!ranked.empty()) {
    std::string terms = "recurring terms: ";
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      if (i > 0) terms += ", ";
      terms += ranked[i].first;
    }
    parts.push_back(std::move(terms));
  }
  // Only the first entry's timestamp is used, in local time; a zero timestamp leaves the clause
  // out.
  if (!entries.front().timestamp.IsZero()) {
    parts.push_back("latest item: " +
                    entries.front().timestamp.Local().Format(base::kMonthDayYearClockLayout));
  }
  // For example "Work contains 2 items. recurring terms: api, db. latest item: …" with a final
  // period.
  return base::Join(parts, ". ") + ".";
}

// A generated_at that fails to parse stays a zero time; this never returns an error.
base::Result<CollectionSummary> ScanCollectionSummary(const sqldb::Row& row) {
  CollectionSummary s;
  s.collection_id = std::string(row.Text(0));
  s.summary = std::string(row.Text(1));
  auto t = base::ParseRFC3339(row.Text(2));
  if (t.ok()) s.generated_at = *t;
  s.source_model = std::string(row.Text(3));
  s.source_provider = std::string(row.Text(4));
  return s;
}

base::Result<history::CollectionSummary> Log::CollectionSummary(std::string_view collection_id) {
  const std::string_view id = base::TrimSpace(collection_id);
  if (id.empty()) return base::NewError("collection id is required");
  sqldb::Rows rows = db_->Query(
      "SELECT collection_id, summary, generated_at, COALESCE(source_model, ''), "
      "COALESCE(source_provider, '') FROM collection_summaries WHERE collection_id = ?",
      id);
  // A failed query returns its error; only a clean empty result becomes kErrNoRows.
  if (!rows.Next()) {
    TALVOR_RETURN_IF_ERROR(rows.Err());
    return base::Error(sqldb::kErrNoRows);
  }
  return ScanCollectionSummary(rows.row());
}

base::Result<history::CollectionSummary> Log::GenerateCollectionSummary(
    std::string_view collection_id, int limit) {
  const std::string id(base::TrimSpace(collection_id));
  if (id.empty()) return base::NewError("collection id is required");
  TALVOR_ASSIGN_OR_RETURN(Collection collection, CollectionByID(id));
  if (limit <= 0) limit = kDefaultSummaryItems;
  // Reads up to `limit` members of the collection from offset 0, with blank text filters and zero
  // times.
  TALVOR_ASSIGN_OR_RETURN(std::vector<Entry> entries,
                          ListFilteredByCollection("", "", "", id, base::Time(), base::Time(),
                                                   limit, 0));
  const std::string text = BuildLocalCollectionSummary(entries, collection);
  // The upsert keeps one stored summary per collection; regenerating overwrites the text, time and
  // both source fields.
  TALVOR_RETURN_IF_ERROR(
      db_->Exec("INSERT INTO collection_summaries (collection_id, summary, generated_at, "
                "source_model, source_provider) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT(collection_id) DO UPDATE SET summary = excluded.summary, "
                "generated_at = excluded.generated_at, source_model = excluded.source_model, "
                "source_provider = excluded.source_provider",
                id, text, StoredTime(clock_->Now()), kSummarySourceModel,
                kSummarySourceProvider)
          .error());
  // Reads the stored row back, so generated_at comes back as parsed from its stored text.
  return CollectionSummary(id);
}

base::Result<history::CollectionSummary> Log::GenerateCollectionSummaryVisible(
    std::string_view collection_id, int limit, const PrivacyFilter& filter) {
  const std::string id(base::TrimSpace(collection_id));
  // The id is trimmed before the visibility check; a hidden or missing collection returns that
  // lookup's error.
  TALVOR_ASSIGN_OR_RETURN(Collection collection, CollectionByIDVisible(id, filter));
  // As in the stored form: 0 would read nothing, a negative limit every member.
  if (limit <= 0) limit = kDefaultSummaryItems;
  TALVOR_ASSIGN_OR_RETURN(std::vector<Entry> entries,
                          ListFilteredByCollectionVisible("", "", "", id, base::Time(),
                                                          base::Time(), limit, 0, filter));
  // Nothing is stored. The summary is built from visible members only, stamped with the current
  // UTC time and a separate source provider, so the stored summary is left as it is.
  history::CollectionSummary s;
  s.collection_id = collection.id;
  s.summary = BuildLocalCollectionSummary(entries, collection);
  s.generated_at = clock_->Now().UTC();
  s.source_model = std::string(kSummarySourceModel);
  s.source_provider = std::string(kSummaryVisibleSourceProvider);
  return s;
}

}  // namespace talvor::history
