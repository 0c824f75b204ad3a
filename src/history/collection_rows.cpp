/*
 * Builds a Collection from a result row by reading columns in kCollectionColumns order from a
 * caller-given index, with the member count and recent activity after them when asked. Empty or
 * unparsable time text becomes a zero time.
 */
#include "history/collection_rows.h"

#include "base/time.h"

namespace talvor::history {

namespace {

base::Time ParsedTime(std::string_view text) {
  if (text.empty()) return {};
  auto t = base::ParseRFC3339(text);
  return t.ok() ? std::move(*t) : base::Time();
}

}  // namespace

Collection ScanCollectionBase(const sqldb::Row& row, int first, bool with_count) {
  Collection c;
  int i = first;
  c.id = row.Text(i++);
  c.name = row.Text(i++);
  c.description = row.Text(i++);
  c.color = row.Text(i++);
  c.icon = row.Text(i++);
  c.is_builtin = row.Int64(i++) != 0;
  c.is_private = row.Int64(i++) != 0;
  c.created_at = ParsedTime(row.Text(i++));
  c.updated_at = ParsedTime(row.Text(i++));
  if (with_count) {
    c.count = row.Int64(i++);
    c.recent_activity = ParsedTime(row.Text(i++));
  }
  return c;
}

}  // namespace talvor::history
