#pragma once

// What the history-side routes share: the entry view `historyEntry` with its collections, the
// history filters of a listing, the page of a listing, and the export choices.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "history/collection.h"
#include "history/date_range.h"
#include "history/entry.h"
#include "history/export.h"
#include "localapi/http_types.h"

namespace talvor::ui {

class SettingsServer;

// The view of one entry with the collections that hold it (left out when none).
base::json::Value toHistoryEntry(const history::Entry& e,
                                 const std::vector<history::Collection>& collections);
// One entry: its collections asked of the log when there is one and the id is at least 1.
base::Result<base::json::Value> historyEntryView(const SettingsServer& s, const history::Entry& e);
// A list: the collections of every entry fetched in one call; an empty list asks nothing.
base::Result<base::json::Value> historyEntryViews(const SettingsServer& s,
                                                  const std::vector<history::Entry>& entries);

struct HistoryFilters {
  std::string query;
  std::string mode;
  std::string source;
  std::string collection_id;
  std::string range;
  base::Time start;  // both zero without a range
  base::Time end;
  std::int64_t page = 1;
  std::int64_t page_size = 10;
};

inline constexpr std::int64_t kDefaultHistoryPageSize = 10;
inline constexpr std::int64_t kMaxHistoryPageSize = 100;

// The bounds of a range text; an empty (trimmed) text gives none, a text the grammar refuses
// `invalid range "<text>": <grammar message>`.
base::Result<history::DateRange> parseHistoryRange(const SettingsServer& s, std::string_view text);
base::Result<HistoryFilters> parseHistoryFilters(const SettingsServer& s,
                                                 const localapi::Request& r);

// Answers one page of the filtered entries as a historyResponse; `with_catalog` adds the mode
// names and the collections of the whole history. The offset of a page beyond every entry is
// never computed into the query: such a page is empty, with the true total.
void WriteHistoryPage(const SettingsServer& s, localapi::Response& w, const HistoryFilters& f,
                      bool with_catalog, std::string_view encode_log_prefix);

// "human" (or empty) and "full", trimmed and lower-cased; else `unsupported export schema "<as
// sent>"`.
base::Result<history::ExportSchema> parseHistoryExportSchema(std::string_view text);
// "talvor-history-YYYYMMDD-HHMMSS.<ext>" at the service's time in UTC.
std::string historyExportFilename(const SettingsServer& s, std::string_view ext);
// Every entry matching the filters, in the log's list order.
base::Result<std::vector<history::Entry>> historyEntriesForExport(const SettingsServer& s,
                                                                  const HistoryFilters& f);

}  // namespace talvor::ui
