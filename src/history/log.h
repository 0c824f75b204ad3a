#pragma once

// Log: the open history store. It holds the one database connection; every history operation
// is one of its methods (entries, queries and collections add theirs in files of their own).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "history/collection.h"
#include "history/collection_rule.h"
#include "history/collection_summary.h"
#include "history/entry.h"
#include "history/inbox_review.h"
#include "history/privacy.h"
#include "history/related.h"
#include "history/semantic.h"
#include "history/stats.h"
#include "sqldb/db.h"

namespace talvor::history {

struct SemanticDocs;  // semantic_docs.h

// The result of an operation that changes memberships one statement at a time: how many rows
// it changed, and the error that stopped it (the changes made before it stay).
struct MembershipChange {
  std::int64_t count = 0;
  base::Error error;
};

class Log {
 public:
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Releases the connection; later operations fail with sqldb::kErrClosed. Safe to call twice.
  base::Error Close();

  const std::string& path() const { return db_->path(); }
  // The connection, for this package's operations.
  sqldb::DB& db() { return *db_; }

  // Where every "now" of the history comes from; the system clock unless a test sets another
  // (which must outlive the Log).
  const base::Clock& clock() const { return *clock_; }
  void SetClock(const base::Clock& clock) { clock_ = &clock; }

  // --- storing and deleting entries ---

  // Runs inside the store's transaction right after the row (and any copied memberships)
  // exist; an error undoes the whole store.
  using AfterInsertHook = std::function<base::Error(sqldb::Tx& tx, std::int64_t id)>;

  // Stores one entry in one transaction and prunes the history to the newest `max_entries`
  // (0 or less: no pruning).
  base::Error Add(const Entry& entry, int max_entries);
  // Add with an optional hook; the new row's id (which pruning may already have removed again).
  base::Result<std::int64_t> AddEntry(const Entry& entry, int max_entries,
                                      const AfterInsertHook& hook = nullptr);

  // sqldb::kErrNoRows when missing.
  base::Result<ModeSnapshot> ModeSnapshotByID(std::int64_t id);
  base::Result<ReplacementSnapshot> ReplacementSnapshotByID(std::int64_t id);
  // Find-or-create on the handle, outside any transaction.
  base::Result<ModeSnapshot> FetchOrCreateModeSnapshot(const ModeSnapshot& snapshot);
  base::Result<ReplacementSnapshot> FetchOrCreateReplacementSnapshot(
      const ReplacementSnapshot& snapshot);

  // Whether a row was deleted; a missing id is no error.
  base::Result<bool> Delete(std::int64_t id);
  // Every entry, membership and semantic document goes; collections, rules and summaries stay.
  base::Error Clear();

  // --- reading entries ---

  base::Result<std::vector<Entry>> Recent(int count);
  // Mode name equal ignoring ASCII case.
  base::Result<std::vector<Entry>> RecentByMode(int count, std::string_view mode_name);
  // sqldb::kErrNoRows when missing.
  base::Result<Entry> ByID(std::int64_t id);
  // The match expression goes to the full-text engine unchanged; best match first.
  base::Result<std::vector<Entry>> Search(std::string_view match);
  base::Result<std::vector<Entry>> ByDate(const base::Time& start, const base::Time& end);

  // Filters: an empty query, mode name, source or collection id and zero times mean none. The
  // query's words must all match as prefixes; the source is put in canonical form first.
  base::Result<std::vector<Entry>> ListFiltered(std::string_view query, std::string_view mode_name,
                                                std::string_view source, const base::Time& start,
                                                const base::Time& end, int limit, int offset);
  base::Result<std::int64_t> CountFiltered(std::string_view query, std::string_view mode_name,
                                           std::string_view source, const base::Time& start,
                                           const base::Time& end);
  base::Result<std::vector<Entry>> ListFilteredByCollection(
      std::string_view query, std::string_view mode_name, std::string_view source,
      std::string_view collection_id, const base::Time& start, const base::Time& end, int limit,
      int offset);
  base::Result<std::int64_t> CountFilteredByCollection(std::string_view query,
                                                       std::string_view mode_name,
                                                       std::string_view source,
                                                       std::string_view collection_id,
                                                       const base::Time& start,
                                                       const base::Time& end);

  // Distinct non-empty mode names of entries with a mode snapshot, in byte order.
  base::Result<std::vector<std::string>> DistinctModes();
  base::Result<std::vector<Entry>> ByWatchFolderID(std::string_view watch_folder_id);
  // The newest entry of the (trimmed) media path; sqldb::kErrNoRows when none.
  base::Result<Entry> LatestBySourcePath(std::string_view media_path);

  // --- privacy-filtered views: a hidden entry or collection reads as missing ---

  // sqldb::kErrNoRows when missing or hidden.
  base::Result<Entry> ByIDVisible(std::int64_t id, const PrivacyFilter& filter);
  // False (and no error) when missing or hidden.
  base::Result<bool> IsEntryVisible(std::int64_t id, const PrivacyFilter& filter);
  base::Result<std::vector<Entry>> ListFilteredVisible(std::string_view query,
                                                       std::string_view mode_name,
                                                       std::string_view source,
                                                       const base::Time& start,
                                                       const base::Time& end, int limit,
                                                       int offset, const PrivacyFilter& filter);
  base::Result<std::int64_t> CountFilteredVisible(std::string_view query,
                                                  std::string_view mode_name,
                                                  std::string_view source,
                                                  const base::Time& start, const base::Time& end,
                                                  const PrivacyFilter& filter);
  // The collection must be visible (else its read's error, sqldb::kErrNoRows for a private one).
  base::Result<std::vector<Entry>> ListFilteredByCollectionVisible(
      std::string_view query, std::string_view mode_name, std::string_view source,
      std::string_view collection_id, const base::Time& start, const base::Time& end, int limit,
      int offset, const PrivacyFilter& filter);
  base::Result<std::int64_t> CountFilteredByCollectionVisible(
      std::string_view query, std::string_view mode_name, std::string_view source,
      std::string_view collection_id, const base::Time& start, const base::Time& end,
      const PrivacyFilter& filter);
  // The match expression goes to the engine unchanged; best match first, no limit.
  base::Result<std::vector<Entry>> SearchVisible(std::string_view match,
                                                 const PrivacyFilter& filter);
  base::Result<std::vector<Entry>> ByDateVisible(const base::Time& start, const base::Time& end,
                                                 const PrivacyFilter& filter);
  base::Result<history::Stats> StatsFilteredVisible(std::string_view label,
                                                    const base::Time& start,
                                                    const base::Time& end,
                                                    std::string_view mode_name,
                                                    std::string_view source,
                                                    const PrivacyFilter& filter);

  // --- collections ---

  // Built-in first, then by lower-cased name; with member counts and recent activity.
  base::Result<std::vector<Collection>> ListCollections();
  // sqldb::kErrNoRows when there is none.
  base::Result<Collection> CollectionByID(std::string_view id);
  base::Result<Collection> CreateCollection(const CollectionInput& input);
  base::Result<Collection> UpdateCollection(std::string_view id, const CollectionInput& input);
  // False (no error) for an unknown collection; the inbox cannot be deleted. Its memberships,
  // rules, summary and profile go with it; the member entries stay.
  base::Result<bool> DeleteCollection(std::string_view id);

  // Files the existing entries among `history_ids` (zero, negative and repeated ids dropped);
  // an empty author is "user". The number of new memberships.
  MembershipChange AddItemsToCollection(std::string_view collection_id,
                                        std::span<const std::int64_t> history_ids,
                                        std::string_view added_by);
  MembershipChange RemoveItemsFromCollection(std::string_view collection_id,
                                             std::span<const std::int64_t> history_ids);
  // Without count or recent activity.
  base::Result<std::vector<Collection>> CollectionsForHistoryID(std::int64_t history_id);
  // Every distinct positive id maps to its collections (possibly none).
  base::Result<std::map<std::int64_t, std::vector<Collection>>> CollectionsForHistoryIDs(
      std::span<const std::int64_t> history_ids);
  // Newest entry id first; empty for an unknown collection.
  base::Result<std::vector<CollectionItemAssignment>> CollectionAssignments(
      std::string_view collection_id);
  // Stores a quick capture and files it in the inbox in the same transaction.
  base::Result<std::int64_t> AddEntryToInbox(const Entry& entry, int max_entries);

  // Private collections left out; counts and recent activity of visible members only.
  base::Result<std::vector<Collection>> ListCollectionsVisible(const PrivacyFilter& filter);
  // sqldb::kErrNoRows for an unknown or private collection.
  base::Result<Collection> CollectionByIDVisible(std::string_view id, const PrivacyFilter& filter);
  // Empty for a hidden entry; private collections left out.
  base::Result<std::vector<Collection>> CollectionsForHistoryIDVisible(
      std::int64_t history_id, const PrivacyFilter& filter);
  // `collection "x" not found` unless the collection is visible, then
  // "transcript N not found" for the first id that is not.
  base::Error GuardVisibleCollectionAndItems(std::string_view collection_id,
                                             std::span<const std::int64_t> history_ids,
                                             const PrivacyFilter& filter);

  // --- collection rules ---

  // Rules of one collection (all for a blank id), in evaluation order; disabled ones included.
  base::Result<std::vector<CollectionRule>> ListCollectionRules(std::string_view collection_id);
  // sqldb::kErrNoRows when there is none.
  base::Result<CollectionRule> CollectionRuleByID(std::string_view id);
  base::Result<CollectionRule> CreateCollectionRule(const CollectionRuleInput& input);
  base::Result<CollectionRule> UpdateCollectionRule(std::string_view id,
                                                    const CollectionRuleInput& input);
  // False (no error) for an unknown id.
  base::Result<bool> DeleteCollectionRule(std::string_view id);
  // The enabled rules' outcomes for a stored entry; writes nothing.
  base::Result<std::vector<CollectionRuleMatch>> PreviewCollectionRulesForEntry(
      std::int64_t history_id);
  // Files a stored entry by its matching rules, in one transaction.
  base::Result<CollectionRuleApplyResult> ApplyCollectionRulesToEntry(std::int64_t history_id,
                                                                      std::string_view added_by);
  // Without rules of private collections and rules whose configuration names a private mode.
  base::Result<std::vector<CollectionRule>> ListCollectionRulesVisible(
      std::string_view collection_id, const PrivacyFilter& filter);

  // --- related history (limits of 0 or less mean 5) ---

  // Entries sharing at least two characteristic words, best first.
  base::Result<std::vector<RelatedHistoryEntry>> RelatedHistoryByID(std::int64_t history_id,
                                                                    int limit);
  // Collections of the similar entries that the entry is not in.
  base::Result<std::vector<CollectionSuggestion>> SuggestCollectionsForEntry(
      std::int64_t history_id, int limit);
  // Collections sharing members with the collection.
  base::Result<std::vector<RelatedCollection>> RelatedCollections(std::string_view collection_id,
                                                                  int limit);
  // As above over visible entries and collections; no collection membership shows in or
  // influences the related entries.
  base::Result<std::vector<RelatedHistoryEntry>> RelatedHistoryByIDVisible(
      std::int64_t history_id, int limit, const PrivacyFilter& filter);
  base::Result<std::vector<CollectionSuggestion>> SuggestCollectionsForEntryVisible(
      std::int64_t history_id, int limit, const PrivacyFilter& filter);
  base::Result<std::vector<RelatedCollection>> RelatedCollectionsVisible(
      std::string_view collection_id, int limit, const PrivacyFilter& filter);

  // --- the inbox review (inbox_review.cpp) ---

  // The newest inbox items (0 or less: 10, at most 25), each with up to 5 local proposals; an
  // item whose proposals fail carries the error's text and the others go on.
  base::Result<std::vector<InboxReviewItem>> ReviewInbox(int items);
  // Empty while the inbox is hidden. Private collections are never proposed, hidden entries
  // give no evidence, and a profile counts only while all its collection's members are visible.
  base::Result<std::vector<InboxReviewItem>> ReviewInboxVisible(int items,
                                                                const PrivacyFilter& filter);

  // --- collection summaries (collection_summary.cpp) ---

  // The stored summary; sqldb::kErrNoRows when there is none.
  base::Result<history::CollectionSummary> CollectionSummary(std::string_view collection_id);
  // Builds the summary of the newest `limit` members (0 or less: 50), stores it and reads it
  // back.
  base::Result<history::CollectionSummary> GenerateCollectionSummary(
      std::string_view collection_id, int limit);
  // Over the visible members only, stored nowhere.
  base::Result<history::CollectionSummary> GenerateCollectionSummaryVisible(
      std::string_view collection_id, int limit, const PrivacyFilter& filter);

  // --- the semantic index and its queries (semantic_*.cpp) ---

  base::Result<history::SemanticIndexStatus> SemanticIndexStatus();
  // Renews the documents of the newest `limit` entries (0 or less: all) and every profile.
  base::Result<SemanticIndexBuildResult> RebuildSemanticIndex(int limit);
  // The number of profiles written; "inbox", blank and repeated ids are skipped.
  base::Result<std::int64_t> RefreshSemanticCollectionProfiles(
      std::span<const std::string> collection_ids);
  // Limits of 0 or less: 10 results, 5 related entries.
  base::Result<std::vector<SemanticSearchResult>> SemanticSearch(std::string_view query,
                                                                 int limit);
  base::Result<std::vector<SemanticRelatedHistoryEntry>> SemanticRelatedHistoryByID(
      std::int64_t history_id, int limit);
  base::Result<history::SemanticCollectionProfile> SemanticCollectionProfile(
      std::string_view collection_id);
  base::Result<std::vector<SemanticSearchResult>> SemanticSearchVisible(
      std::string_view query, int limit, const PrivacyFilter& filter);
  base::Result<history::SemanticIndexStatus> SemanticIndexStatusVisible(
      const PrivacyFilter& filter);
  base::Result<std::vector<SemanticRelatedHistoryEntry>> SemanticRelatedHistoryByIDVisible(
      std::int64_t history_id, int limit, const PrivacyFilter& filter);
  base::Result<history::SemanticCollectionProfile> SemanticCollectionProfileVisible(
      std::string_view collection_id, const PrivacyFilter& filter);
  // Test seam: runs inside a rebuild's transaction, before its first document is written.
  void SetSemanticRebuildHookForTest(std::function<void(sqldb::Queryer&)> hook) {
    semantic_rebuild_hook_ = std::move(hook);
  }

  // --- statistics ---

  base::Result<history::Stats> Stats();
  // The range applies only when the label is non-empty.
  base::Result<history::Stats> StatsForRange(const base::Time& start, const base::Time& end,
                                             std::string_view label);
  base::Result<history::Stats> StatsFiltered(std::string_view label, const base::Time& start,
                                             const base::Time& end, std::string_view mode_name,
                                             std::string_view source);

 private:
  friend base::Result<std::unique_ptr<Log>> Open(std::string_view data_dir);
  explicit Log(std::unique_ptr<sqldb::DB> db) : db_(std::move(db)) {}

  base::Result<std::vector<Entry>> ListEntries(std::string_view sql,
                                               const std::vector<sqldb::Value>& args);
  base::Result<Entry> OneEntry(std::string_view sql, const std::vector<sqldb::Value>& args);
  base::Result<std::int64_t> CountEntries(std::string_view sql,
                                          const std::vector<sqldb::Value>& args);
  base::Result<std::vector<Entry>> FilteredList(std::string_view query,
                                                std::string_view mode_name,
                                                std::string_view source,
                                                std::string_view collection_id,
                                                const base::Time& start, const base::Time& end,
                                                int limit, int offset,
                                                const PrivacyFilter* filter);
  base::Result<std::int64_t> FilteredCount(std::string_view query, std::string_view mode_name,
                                           std::string_view source,
                                           std::string_view collection_id,
                                           const base::Time& start, const base::Time& end,
                                           const PrivacyFilter* filter);
  base::Result<std::int64_t> CountFilteredByCollectionVisibleUnchecked(
      std::string_view query, std::string_view mode_name, std::string_view source,
      std::string_view collection_id, const base::Time& start, const base::Time& end,
      const PrivacyFilter& filter);
  base::Result<base::Time> RecentActivityByCollectionVisible(std::string_view collection_id,
                                                             const PrivacyFilter& filter);
  struct Candidate {
    std::int64_t id;
    double score;
  };
  // Full-text hits of `match`, strongest first, the entry itself left out.
  base::Result<std::vector<Candidate>> FullTextCandidates(std::string_view match,
                                                          std::int64_t exclude_id, int limit);
  base::Result<std::vector<RelatedHistoryEntry>> RelatedFor(const Entry& given, int limit,
                                                            int candidate_limit);
  base::Result<std::vector<CollectionSuggestion>> SuggestFor(const Entry& given, int limit,
                                                             const PrivacyFilter* filter);
  base::Result<std::int64_t> VisibleSharedCollectionItems(std::string_view collection_id,
                                                          std::string_view other_id,
                                                          const PrivacyFilter& filter);
  base::Result<history::Stats> StatsQueryFiltered(std::string_view label, const base::Time& start,
                                                  const base::Time& end,
                                                  std::string_view mode_name,
                                                  std::string_view source,
                                                  const PrivacyFilter* filter);

  // What the visible review may use: the filter, and the collections whose stored profiles
  // were built from visible members only.
  struct ReviewVisibility {
    const PrivacyFilter* filter;
    std::set<std::string, std::less<>> profile_ids;
  };
  base::Result<std::vector<InboxReviewSuggestion>> LocalCollectionReviewSuggestions(
      const std::vector<Collection>& collections, int limit, const Entry& entry,
      const ReviewVisibility* visible);
  base::Result<std::vector<InboxReviewItem>> ReviewItemsOf(
      std::vector<Entry> entries, const std::vector<Collection>& collections,
      const ReviewVisibility* visible);

  // The semantic documents of this model as one contiguous array, reloaded when the file
  // changed (another connection committed, or this one wrote anything).
  base::Result<std::shared_ptr<const SemanticDocs>> SemanticDocsCached();

  std::unique_ptr<sqldb::DB> db_;
  const base::Clock* clock_ = &base::SystemClock();
  std::mutex semantic_mu_;
  std::shared_ptr<const SemanticDocs> semantic_docs_;
  std::function<void(sqldb::Queryer&)> semantic_rebuild_hook_;
};

// Opens "history.db" in the data directory: the directory is made private, the database is
// opened encrypted (converting a plaintext one), migrated, and its file set to 0600. A failure
// never deletes or replaces the data file.
base::Result<std::unique_ptr<Log>> Open(std::string_view data_dir);

}  // namespace talvor::history
