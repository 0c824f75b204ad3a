/*
 * Builds the JSON views of history entries and reads the query parameters of the history routes.
 * toHistoryEntry turns an entry plus its collections into an ordered JSON object. historyEntryView
 * and historyEntryViews first fetch those collections from the server's log, one entry at a time
 * or in one batched lookup. parseHistoryFilters turns the query into a HistoryFilters, which
 * WriteHistoryPage uses to count, list one page and write the response. The export helpers parse
 * the schema, name the file from the server's clock, and fetch every matching entry.
 * WriteHistoryPage and historyEntriesForExport dereference s.hist() without checking it, so they
 * need a log.
 */
#include "ui/history_views.h"

#include <map>

#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"
#include "history/date_range.h"
#include "history/log.h"
#include "mode/json.h"
#include "ui/route_params.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

using base::json::Value;

// Turns an empty list into JSON null rather than an empty array; callers use it for vocabulary and
// replacement lists.
template <class T, class F>
Value ListOrNull(const std::vector<T>& items, F&& to_json) {
  if (items.empty()) return nullptr;
  Value out = Value::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

// Always yields an array; callers skip it when the list is empty, so the key is then omitted.
Value CollectionList(const std::vector<history::Collection>& list) {
  Value out = Value::array();
  for (const history::Collection& c : list) out.push_back(history::ToJSON(c));
  return out;
}

}  // namespace

// Keys appear in insertion order, and clients see them in that order. mode_source_kind, the
// community package keys and collections are added only when non-empty.
Value toHistoryEntry(const history::Entry& e,
                     const std::vector<history::Collection>& collections) {
  Value v = Value::object();
  v["id"] = e.id;
  v["timestamp"] = e.timestamp.Format(base::kRFC3339);
  v["mode_id"] = e.mode_id;
  v["mode_name"] = e.mode_name;
  v["mode_language"] = e.mode_language;
  v["mode_prompt"] = e.mode_prompt;
  v["mode_translate"] = e.mode_translate;
  v["mode_vocabulary"] = ListOrNull(e.mode_vocabulary, [](const std::string& t) { return t; });
  if (!e.mode_source_kind.empty()) v["mode_source_kind"] = e.mode_source_kind;
  if (e.community_mode_package) v["community_mode_package"] = ToJSON(*e.community_mode_package);
  if (!e.community_rule_packages.empty()) {
    v["community_rule_packages"] = history::ToJSON(e.community_rule_packages);
  }
  v["mode_snapshot_id"] = e.mode_snapshot_id;
  v["mode_snapshot_hash"] = e.mode_snapshot_hash;
  v["replacement_snapshot_id"] = e.replacement_snapshot_id;
  v["replacement_snapshot_hash"] = e.replacement_snapshot_hash;
  v["source"] = e.source;
  v["prompt_used"] = e.prompt_used;
  v["raw_text"] = e.raw_text;
  v["replacement_text"] = e.replacement_text;
  v["processed_text"] = e.processed_text;
  v["duration_ms"] = e.duration_ms;
  v["language"] = e.language;
  v["processing_version"] = e.processing_version;
  v["reprocessed_from_entry_id"] = e.reprocessed_from_entry_id;
  v["llm_provider"] = e.llm_provider;
  v["llm_model"] = e.llm_model;
  v["llm_enabled"] = e.llm_enabled;
  const auto rule = [](const history::Replacement& r) { return mode::ToJSON(r); };
  v["global_replacements"] = ListOrNull(e.global_replacements, rule);
  v["mode_replacements"] = ListOrNull(e.mode_replacements, rule);
  if (!collections.empty()) v["collections"] = CollectionList(collections);
  return v;
}

base::Result<Value> historyEntryView(const SettingsServer& s, const history::Entry& e) {
  std::vector<history::Collection> collections;
  // Entries with an id below 1, or a server without a log, get an empty collection list with no
  // lookup.
  if (s.hist() && e.id >= 1) {
    TALVOR_ASSIGN_OR_RETURN(collections, s.hist()->CollectionsForHistoryID(e.id));
  }
  return toHistoryEntry(e, collections);
}

base::Result<Value> historyEntryViews(const SettingsServer& s,
                                      const std::vector<history::Entry>& entries) {
  Value out = Value::array();
  if (entries.empty()) return out;
  // One batched lookup for the whole page; entries missing from the map get the shared empty list.
  std::map<std::int64_t, std::vector<history::Collection>> by_id;
  if (s.hist()) {
    std::vector<std::int64_t> ids;
    ids.reserve(entries.size());
    for (const history::Entry& e : entries) ids.push_back(e.id);
    TALVOR_ASSIGN_OR_RETURN(by_id, s.hist()->CollectionsForHistoryIDs(ids));
  }
  // A static empty vector lets the ternary below yield a reference without binding to a temporary.
  static const std::vector<history::Collection> kNone;
  for (const history::Entry& e : entries) {
    const auto it = by_id.find(e.id);
    out.push_back(toHistoryEntry(e, it == by_id.end() ? kNone : it->second));
  }
  return out;
}

base::Result<history::DateRange> parseHistoryRange(const SettingsServer& s,
                                                   std::string_view text) {
  // Blank text yields an empty DateRange, meaning no date bound. Errors quote the trimmed text and
  // append the parser's own message.
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return history::DateRange{};
  auto range = history::ParseDateRange(trimmed, s.clock());
  if (!range.ok()) {
    return base::Errorf("invalid range {}: {}", base::Quote(trimmed), range.error());
  }
  return range;
}

base::Result<HistoryFilters> parseHistoryFilters(const SettingsServer& s,
                                                 const localapi::Request& r) {
  const base::Values q = QueryOf(r);
  HistoryFilters f;
  // AtoiOrZero maps unparsable text to 0, which the defaults below replace. For example, "abc"
  // gives page 1 and page size 10, while a size of 500 is capped at kMaxHistoryPageSize.
  const std::int64_t page = AtoiOrZero(q.Get("page"));
  const std::int64_t size = AtoiOrZero(q.Get("page_size"));
  f.range = std::string(base::TrimSpace(q.Get("range")));
  TALVOR_ASSIGN_OR_RETURN(const history::DateRange range, parseHistoryRange(s, f.range));
  f.start = range.start;
  f.end = range.end;
  // Unlike range and collection_id, these values are passed on without trimming.
  f.query = q.Get("q");
  f.mode = q.Get("mode");
  f.source = q.Get("source");
  f.collection_id = std::string(base::TrimSpace(q.Get("collection_id")));
  f.page = page >= 1 ? page : 1;
  f.page_size = size >= 1 ? std::min(size, kMaxHistoryPageSize) : kDefaultHistoryPageSize;
  return f;
}

void WriteHistoryPage(const SettingsServer& s, localapi::Response& w, const HistoryFilters& f,
                      bool with_catalog, std::string_view encode_log_prefix) {
  history::Log& log = *s.hist();
  auto total = log.CountFilteredByCollection(f.query, f.mode, f.source, f.collection_id, f.start,
                                             f.end);
  if (!total.ok()) return localapi::WriteError(w, 500, total.error().message());

  // page_size * (page - 1) without overflow: a page past the last entry is empty whatever its
  // number, so its offset is never needed.
  std::vector<history::Entry> entries;
  const std::int64_t before = f.page - 1;
  // With 25 entries and size 10, (25-1)/10 is 2, so pages 1 to 3 are listed and page 4 skips the
  // query. With 0 entries, (0-1)/10 truncates to 0, so page 1 still lists, returning nothing.
  if (before <= (*total - 1) / f.page_size) {
    auto listed = log.ListFilteredByCollection(f.query, f.mode, f.source, f.collection_id,
                                               f.start, f.end, static_cast<int>(f.page_size),
                                               ClampToInt(before * f.page_size));
    if (!listed.ok()) return localapi::WriteError(w, 500, listed.error().message());
    entries = std::move(listed).value();
  }

  base::json::Value modes = nullptr;
  std::vector<history::Collection> collections;
  if (with_catalog) {
    // Catalog failures are ignored; modes stays null when the lookup fails or finds nothing.
    if (auto m = log.DistinctModes(); m.ok() && !m->empty()) modes = base::json::Value(*m);
    if (auto c = log.ListCollections(); c.ok()) collections = std::move(c).value();
  }
  auto views = historyEntryViews(s, entries);
  if (!views.ok()) return localapi::WriteError(w, 500, views.error().message());

  Value v = Value::object();
  v["entries"] = std::move(views).value();
  v["total"] = *total;
  v["page"] = f.page;
  // Ceiling division with a floor of 1. For example, 25 entries at size 7 give 31/7 = 4, and 0
  // entries give 1.
  v["pages"] = std::max<std::int64_t>(1, (*total + f.page_size - 1) / f.page_size);
  v["page_size"] = f.page_size;
  v["modes"] = std::move(modes);
  if (!collections.empty()) v["collections"] = CollectionList(collections);
  localapi::WriteJSON(w, v, encode_log_prefix);
}

// Matching ignores case and surrounding blanks, and blank means human. The error quotes the text
// as sent, untrimmed.
base::Result<history::ExportSchema> parseHistoryExportSchema(std::string_view text) {
  const std::string key = base::ToLower(base::TrimSpace(text));
  if (key.empty() || key == "human") return history::kExportSchemaHuman;
  if (key == "full") return history::kExportSchemaFull;
  return base::NewError("unsupported export schema " + base::Quote(text));
}

// The timestamp is taken in UTC from the server's clock, so the tests get a fixed name.
std::string historyExportFilename(const SettingsServer& s, std::string_view ext) {
  return "talvor-history-" + s.currentTime().UTC().Format("20060102-150405") + "." +
         std::string(ext);
}

base::Result<std::vector<history::Entry>> historyEntriesForExport(const SettingsServer& s,
                                                                  const HistoryFilters& f) {
  // Counts first so that one list call can fetch every match. A total of 0 still asks for one row,
  // and ClampToInt keeps a large total within int.
  history::Log& log = *s.hist();
  TALVOR_ASSIGN_OR_RETURN(const std::int64_t total,
                          log.CountFilteredByCollection(f.query, f.mode, f.source,
                                                        f.collection_id, f.start, f.end));
  return log.ListFilteredByCollection(f.query, f.mode, f.source, f.collection_id, f.start, f.end,
                                      ClampToInt(std::max<std::int64_t>(total, 1)), 0);
}

}  // namespace talvor::ui
