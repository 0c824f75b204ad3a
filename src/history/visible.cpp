// The privacy-filtered forms of the entry reads, lists, counts, search and statistics.

#include "history/entry_query.h"
#include "history/log.h"
#include "history/source.h"
#include "sqldb/errors.h"

namespace talvor::history {

namespace {

// The statement text `head_sql` followed by the filter's conditions (after " WHERE " or " AND ")
// and `tail`; the filter's arguments after `args`.
BuiltQuery WithFilter(std::string head_sql, std::vector<sqldb::Value> args, bool after_where,
                      const PrivacyFilter& filter, std::string_view tail) {
  // Collects the filter's SQL conditions and appends their values to `args` after the head's own.
  // The values then line up with the placeholders, head first and then conditions, so `tail` must
  // carry no placeholders.
  std::vector<std::string> conditions;
  AppendEntryConditions(filter, conditions, args);
  BuiltQuery q{std::move(head_sql), std::move(args)};
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // `after_where` says whether the head already has a WHERE clause, and only then do all
    // conditions join with AND. With no conditions the statement is just head plus tail.
    q.sql += (i == 0 && !after_where) ? " WHERE " : " AND ";
    q.sql += conditions[i];
  }
  q.sql += tail;
  return q;
}

}  // namespace

base::Result<Entry> Log::ByIDVisible(std::int64_t id, const PrivacyFilter& filter) {
  // The head already opens WHERE, so the filter's conditions join with AND. A hidden entry reads
  // the same as a missing one, as the no-rows error.
  BuiltQuery q = WithFilter(EntrySelect() + " WHERE t.id = ?", {id}, true, filter, "");
  return OneEntry(q.sql, q.args);
}

base::Result<bool> Log::IsEntryVisible(std::int64_t id, const PrivacyFilter& filter) {
  auto e = ByIDVisible(id, filter);
  // No rows means hidden or absent and is answered as false; any other error is passed on.
  if (e.ok()) return true;
  if (base::Is(e.error(), sqldb::kErrNoRows)) return false;
  return e.error();
}

base::Result<std::vector<Entry>> Log::ListFilteredVisible(
    std::string_view query, std::string_view mode_name, std::string_view source,
    const base::Time& start, const base::Time& end, int limit, int offset,
    const PrivacyFilter& filter) {
  // The empty collection id puts no collection restriction on the list; the filter pointer adds
  // the privacy conditions.
  return FilteredList(query, mode_name, source, "", start, end, limit, offset, &filter);
}

base::Result<std::int64_t> Log::CountFilteredVisible(std::string_view query,
                                                     std::string_view mode_name,
                                                     std::string_view source,
                                                     const base::Time& start,
                                                     const base::Time& end,
                                                     const PrivacyFilter& filter) {
  return FilteredCount(query, mode_name, source, "", start, end, &filter);
}

base::Result<std::vector<Entry>> Log::ListFilteredByCollectionVisible(
    std::string_view query, std::string_view mode_name, std::string_view source,
    std::string_view collection_id, const base::Time& start, const base::Time& end, int limit,
    int offset, const PrivacyFilter& filter) {
  // A private or missing collection stops here with the no-rows error before anything is listed,
  // so hidden collections read as missing.
  TALVOR_RETURN_IF_ERROR(CollectionByIDVisible(collection_id, filter).error());
  return FilteredList(query, mode_name, source, collection_id, start, end, limit, offset,
                      &filter);
}

base::Result<std::int64_t> Log::CountFilteredByCollectionVisible(
    std::string_view query, std::string_view mode_name, std::string_view source,
    std::string_view collection_id, const base::Time& start, const base::Time& end,
    const PrivacyFilter& filter) {
  // The same collection check as the visible listing, followed by the unchecked count.
  TALVOR_RETURN_IF_ERROR(CollectionByIDVisible(collection_id, filter).error());
  return CountFilteredByCollectionVisibleUnchecked(query, mode_name, source, collection_id,
                                                   start, end, filter);
}

// Counts without checking the collection's visibility; only the entries themselves are filtered.
base::Result<std::int64_t> Log::CountFilteredByCollectionVisibleUnchecked(
    std::string_view query, std::string_view mode_name, std::string_view source,
    std::string_view collection_id, const base::Time& start, const base::Time& end,
    const PrivacyFilter& filter) {
  return FilteredCount(query, mode_name, source, collection_id, start, end, &filter);
}

base::Result<std::vector<Entry>> Log::SearchVisible(std::string_view match,
                                                    const PrivacyFilter& filter) {
  // The MATCH clause already opens WHERE. Results are ordered by full-text rank, and a malformed
  // match expression returns the engine's error.
  BuiltQuery q = WithFilter(
      EntrySelect() +
          " JOIN transcriptions_fts fts ON fts.rowid = t.id WHERE transcriptions_fts MATCH ?",
      {match}, true, filter, " ORDER BY rank");
  return ListEntries(q.sql, q.args);
}

base::Result<std::vector<Entry>> Log::ByDateVisible(const base::Time& start,
                                                    const base::Time& end,
                                                    const PrivacyFilter& filter) {
  // Both ends are inclusive and compared in stored time form; the newest ids come first.
  BuiltQuery q = WithFilter(EntrySelect() + " WHERE t.timestamp >= ? AND t.timestamp <= ?",
                            {StoredTime(start), StoredTime(end)}, true, filter,
                            " ORDER BY t.id DESC");
  return ListEntries(q.sql, q.args);
}

base::Result<history::Stats> Log::StatsFilteredVisible(std::string_view label,
                                                       const base::Time& start,
                                                       const base::Time& end,
                                                       std::string_view mode_name,
                                                       std::string_view source,
                                                       const PrivacyFilter& filter) {
  // The source is validated and turned into its canonical value before the query, so an unknown
  // source fails with an error and nothing is read.
  TALVOR_ASSIGN_OR_RETURN(std::string canonical, CanonicalSourceValue(source, false));
  return StatsQueryFiltered(label, start, end, mode_name, canonical, &filter);
}

}  // namespace talvor::history
