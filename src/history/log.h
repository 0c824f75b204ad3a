#pragma once

// Log: the open history store. It holds the one database connection; every history operation
// is one of its methods (entries, queries and collections add theirs in files of their own).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "history/entry.h"
#include "history/privacy.h"
#include "history/stats.h"
#include "sqldb/db.h"

namespace talvor::history {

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
  base::Result<history::Stats> StatsQueryFiltered(std::string_view label, const base::Time& start,
                                                  const base::Time& end,
                                                  std::string_view mode_name,
                                                  std::string_view source,
                                                  const PrivacyFilter* filter);

  std::unique_ptr<sqldb::DB> db_;
  const base::Clock* clock_ = &base::SystemClock();
};

// Opens "history.db" in the data directory: the directory is made private, the database is
// opened encrypted (converting a plaintext one), migrated, and its file set to 0600. A failure
// never deletes or replaces the data file.
base::Result<std::unique_ptr<Log>> Open(std::string_view data_dir);

}  // namespace talvor::history
