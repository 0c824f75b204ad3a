// The read side of Log: fixed queries, filtered lists and counts, and statistics.

#include "base/strings.h"
#include "history/entry_query.h"
#include "history/log.h"
#include "history/source.h"

namespace talvor::history {

namespace {

// The clauses passed in refer to the aliases t and ms.
std::string EntriesWhere(std::string_view rest) { return EntrySelect() + std::string(rest); }

}  // namespace

base::Result<std::vector<Entry>> Log::ListEntries(std::string_view sql,
                                                  const std::vector<sqldb::Value>& args) {
  // The values are turned into driver arguments, and ScanEntries builds one Entry per row.
  const std::vector<sqldb::Arg> a = sqldb::ArgsOf(args);
  sqldb::Rows rows = db_->QueryArgs(sql, a);
  return ScanEntries(rows);
}

base::Result<Entry> Log::OneEntry(std::string_view sql, const std::vector<sqldb::Value>& args) {
  const std::vector<sqldb::Arg> a = sqldb::ArgsOf(args);
  sqldb::Rows rows = db_->QueryArgs(sql, a);
  // With no row, a query error is returned if there is one. Otherwise the result is kErrNoRows, so
  // a missing entry differs from a failed query.
  if (!rows.Next()) {
    TALVOR_RETURN_IF_ERROR(rows.Err());
    return sqldb::kErrNoRows;
  }
  auto e = ScanEntry(rows.row());
  // Only the first row is read, and the rows are closed at once instead of being stepped to the
  // end.
  rows.Close();
  return e;
}

base::Result<std::int64_t> Log::CountEntries(std::string_view sql,
                                             const std::vector<sqldb::Value>& args) {
  const std::vector<sqldb::Arg> a = sqldb::ArgsOf(args);
  std::int64_t n = 0;
  // A count query yields one row. A failed query or scan is returned as the error.
  TALVOR_RETURN_IF_ERROR(db_->QueryRowArgs(sql, a).Scan(n));
  return n;
}

base::Result<std::vector<Entry>> Log::Recent(int count) {
  // The function-local static is built once, on the first call, and reused after that.
  static const std::string sql = EntriesWhere(" ORDER BY t.id DESC LIMIT ?");
  return ListEntries(sql, {count});
}

base::Result<std::vector<Entry>> Log::RecentByMode(int count, std::string_view mode_name) {
  static const std::string sql =
      EntriesWhere(" WHERE ms.mode_name = ? COLLATE NOCASE ORDER BY t.id DESC LIMIT ?");
  return ListEntries(sql, {mode_name, count});
}

base::Result<Entry> Log::ByID(std::int64_t id) {
  static const std::string sql = EntriesWhere(" WHERE t.id = ?");
  return OneEntry(sql, {id});
}

base::Result<std::vector<Entry>> Log::Search(std::string_view match) {
  // The match text goes to MATCH unchanged, so FTS syntax errors come back as the engine's own
  // errors. Ordering by rank puts the best match first.
  static const std::string sql = EntriesWhere(
      " JOIN transcriptions_fts fts ON fts.rowid = t.id WHERE transcriptions_fts MATCH ?"
      " ORDER BY rank");
  return ListEntries(sql, {match});
}

base::Result<std::vector<Entry>> Log::ByDate(const base::Time& start, const base::Time& end) {
  static const std::string sql =
      EntriesWhere(" WHERE t.timestamp >= ? AND t.timestamp <= ? ORDER BY t.id DESC");
  // Both bounds go through StoredTime and both are inclusive. For example, an end of 23:59:59.9
  // still includes an entry stored at 23:59:59.
  return ListEntries(sql, {StoredTime(start), StoredTime(end)});
}

base::Result<std::vector<Entry>> Log::ListFiltered(std::string_view query,
                                                   std::string_view mode_name,
                                                   std::string_view source,
                                                   const base::Time& start, const base::Time& end,
                                                   int limit, int offset) {
  // An empty collection id means no collection filter.
  return ListFilteredByCollection(query, mode_name, source, "", start, end, limit, offset);
}

base::Result<std::int64_t> Log::CountFiltered(std::string_view query, std::string_view mode_name,
                                              std::string_view source, const base::Time& start,
                                              const base::Time& end) {
  return CountFilteredByCollection(query, mode_name, source, "", start, end);
}

base::Result<std::vector<Entry>> Log::ListFilteredByCollection(
    std::string_view query, std::string_view mode_name, std::string_view source,
    std::string_view collection_id, const base::Time& start, const base::Time& end, int limit,
    int offset) {
  // A null filter adds no privacy conditions, so these public methods list private entries too.
  return FilteredList(query, mode_name, source, collection_id, start, end, limit, offset,
                      nullptr);
}

base::Result<std::int64_t> Log::CountFilteredByCollection(
    std::string_view query, std::string_view mode_name, std::string_view source,
    std::string_view collection_id, const base::Time& start, const base::Time& end) {
  return FilteredCount(query, mode_name, source, collection_id, start, end, nullptr);
}

base::Result<std::vector<Entry>> Log::FilteredList(std::string_view query,
                                                   std::string_view mode_name,
                                                   std::string_view source,
                                                   std::string_view collection_id,
                                                   const base::Time& start, const base::Time& end,
                                                   int limit, int offset,
                                                   const PrivacyFilter* filter) {
  // An invalid source fails here, before any SQL is built, with the message that lists the valid
  // sources.
  TALVOR_ASSIGN_OR_RETURN(std::string canonical, CanonicalSourceValue(source, false));
  static const std::string head = "SELECT " + std::string(kEntryColumns);
  // The list form passes true with its limit and offset. The count form passes false with zeros,
  // so one builder serves both forms with the same filters.
  BuiltQuery q = BuildFilterQueryWithPrivacy(head, query, mode_name, canonical, collection_id,
                                             start, end, true, limit, offset, filter);
  return ListEntries(q.sql, q.args);
}

base::Result<std::int64_t> Log::FilteredCount(std::string_view query, std::string_view mode_name,
                                              std::string_view source,
                                              std::string_view collection_id,
                                              const base::Time& start, const base::Time& end,
                                              const PrivacyFilter* filter) {
  TALVOR_ASSIGN_OR_RETURN(std::string canonical, CanonicalSourceValue(source, false));
  BuiltQuery q = BuildFilterQueryWithPrivacy("SELECT COUNT(*)", query, mode_name, canonical,
                                             collection_id, start, end, false, 0, 0, filter);
  return CountEntries(q.sql, q.args);
}

base::Result<std::vector<std::string>> Log::DistinctModes() {
  // The inner join skips entries without a mode snapshot, and empty names are excluded. The
  // default binary ordering sorts by bytes, so "Email" comes before "notes".
  sqldb::Rows rows = db_->Query(
      "SELECT DISTINCT ms.mode_name FROM transcriptions t "
      "JOIN mode_snapshots ms ON ms.id = t.mode_snapshot_id "
      "WHERE ms.mode_name != '' ORDER BY ms.mode_name");
  std::vector<std::string> out;
  while (rows.Next()) out.emplace_back(rows.row().Text(0));
  TALVOR_RETURN_IF_ERROR(rows.Err());
  return out;
}

base::Result<std::vector<Entry>> Log::ByWatchFolderID(std::string_view watch_folder_id) {
  static const std::string sql = EntriesWhere(" WHERE t.watch_folder_id = ? ORDER BY t.id DESC");
  // The id is trimmed before it is compared, as the media path is in LatestBySourcePath.
  return ListEntries(sql, {base::TrimSpace(watch_folder_id)});
}

base::Result<Entry> Log::LatestBySourcePath(std::string_view media_path) {
  static const std::string sql =
      EntriesWhere(" WHERE t.source_media_path = ? ORDER BY t.id DESC LIMIT 1");
  return OneEntry(sql, {base::TrimSpace(media_path)});
}

base::Result<history::Stats> Log::Stats() {
  return StatsQueryFiltered("", {}, {}, "", "", nullptr);
}

base::Result<history::Stats> Log::StatsForRange(const base::Time& start, const base::Time& end,
                                                std::string_view label) {
  return StatsQueryFiltered(label, start, end, "", "", nullptr);
}

base::Result<history::Stats> Log::StatsFiltered(std::string_view label, const base::Time& start,
                                                const base::Time& end,
                                                std::string_view mode_name,
                                                std::string_view source) {
  // Only this entry point canonicalises the source. Stats and StatsForRange pass an empty one.
  TALVOR_ASSIGN_OR_RETURN(std::string canonical, CanonicalSourceValue(source, false));
  return StatsQueryFiltered(label, start, end, mode_name, canonical, nullptr);
}

base::Result<history::Stats> Log::StatsQueryFiltered(std::string_view label,
                                                     const base::Time& start,
                                                     const base::Time& end,
                                                     std::string_view mode_name,
                                                     std::string_view source,
                                                     const PrivacyFilter* filter) {
  BuiltQuery q = BuildStatsQueryWithPrivacy(label, start, end, mode_name, source, filter);
  const std::vector<sqldb::Arg> a = sqldb::ArgsOf(q.args);
  sqldb::Rows rows = db_->QueryArgs(q.sql, a);
  StatsBuilder builder;
  while (rows.Next()) {
    const sqldb::Row& r = rows.row();
    // The column order is the one BuildStatsQueryWithPrivacy selects: eight columns, the fourth
    // read as an integer.
    builder.Add(StatsRow{r.Text(0), r.Text(1), r.Text(2), r.Int64(3), r.Text(4), r.Text(5),
                         r.Text(6), r.Text(7)});
  }
  TALVOR_RETURN_IF_ERROR(rows.Err());
  // Finish consumes the builder and stamps the result with the label.
  return std::move(builder).Finish(label);
}

}  // namespace talvor::history
