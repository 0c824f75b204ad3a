#pragma once

// How entries are selected and read back: the one column list every entry query selects, the
// row reader, the full-text query built from a user's words, and the builders of the filtered
// list, count and statistics statements.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "history/entry.h"
#include "history/privacy.h"
#include "sqldb/args.h"
#include "sqldb/rows.h"

namespace talvor::history {

// The 34 expressions, in the order ScanEntry reads them, over transcriptions t with its mode
// snapshot ms and replacement snapshot rs (kEntryJoins).
extern const std::string_view kEntryColumns;
// " LEFT JOIN mode_snapshots ms ... LEFT JOIN replacement_snapshots rs ...".
extern const std::string_view kEntryJoins;
// "SELECT <columns> FROM transcriptions t <joins>".
const std::string& EntrySelect();

// The stored form of a time: RFC 3339 in UTC at whole seconds ("2025-03-01T14:05:09Z").
std::string StoredTime(const base::Time& t);

// One row of the column list. A time that does not parse reads as zero, a source outside the
// four values as stored; JSON that does not decode fails the row.
base::Result<Entry> ScanEntry(const sqldb::Row& row);
// Every row to the end; the first failing row ends it with that error.
base::Result<std::vector<Entry>> ScanEntries(sqldb::Rows& rows);

// Each white-space separated word without its double quotes, as a prefix phrase ("word"*),
// joined by spaces (all of them must match); empty words are dropped.
std::string BuildFTSQuery(std::string_view words);

struct BuiltQuery {
  std::string sql;
  std::vector<sqldb::Value> args;
};

// The filtered list or count statement. `source` is already canonical; `head` is "SELECT " and
// the column list, or "SELECT COUNT(*)". Paging orders by rank with a query, else newest first.
BuiltQuery BuildFilterQueryWithPrivacy(std::string_view head, std::string_view query,
                                       std::string_view mode_name, std::string_view source,
                                       std::string_view collection_id, const base::Time& start,
                                       const base::Time& end, bool page, int limit, int offset,
                                       const PrivacyFilter* filter);

// The statistics statement: eight columns per entry; the range applies only with a label.
BuiltQuery BuildStatsQueryWithPrivacy(std::string_view label, const base::Time& start,
                                      const base::Time& end, std::string_view mode_name,
                                      std::string_view source, const PrivacyFilter* filter);

}  // namespace talvor::history
