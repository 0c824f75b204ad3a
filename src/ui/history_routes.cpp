/*
 * HTTP handlers for the settings server's history routes. Most of them first call RequireHistory,
 * which answers 503 when no history log is open, then parse the path id or request body, call the
 * history::Log, map its failures to status codes and write JSON. Every handler that changes stored
 * history calls the optional history_changed callback only after the change succeeds. The status
 * route works without a log and reports availability and any open issue. Export routes share
 * format validation and encoding, then send the bytes either as an attachment or into a file
 * chosen in the save dialog.
 */
#include "ui/history_routes.h"

#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "history/log.h"
#include "history/related.h"
#include "history/semantic.h"
#include "history/stats.h"
#include "processing/reprocess.h"
#include "ui/export_save.h"
#include "ui/history_views.h"
#include "ui/route_params.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

using base::json::ObjectReader;
using base::json::Value;

void HistoryChanged(const SettingsServer& s) {
  // The callback is optional and is skipped when empty.
  if (const auto& fn = s.callbacks()->history_changed) fn();
}

// The path's history id, or the 400 answer.
std::optional<std::int64_t> PathHistoryID(const localapi::Request& r, localapi::Response& w) {
  // The 400 is written here, so callers only return when no id comes back.
  auto id = ParseHistoryID(r.Param("id"));
  if (!id) localapi::WriteError(w, 400, "invalid history id");
  return id;
}

std::string TranscriptNotFound(std::int64_t id) {
  return "transcript " + std::to_string(id) + " not found";
}

// The format of an export: "csv" or "json" after trimming and lower-casing, "" meaning csv.
std::optional<std::string> ExportFormat(std::string_view text, localapi::Response& w) {
  // " JSON " becomes "json" and an empty value becomes "csv"; "xml" is answered with 400 and the
  // quoted name.
  std::string format = base::ToLower(base::TrimSpace(text));
  if (format.empty()) format = "csv";
  if (format != "csv" && format != "json") {
    localapi::WriteError(w, 400, "unsupported export format " + base::Quote(format));
    return std::nullopt;
  }
  return format;
}

// The result of a related query with its entry replaced by the entry's view.
template <class Result>
base::Result<Value> ItemsWithViews(const SettingsServer& s, const std::vector<Result>& results) {
  Value items = Value::array();
  for (const Result& r : results) {
    Value item = history::ToJSON(r);
    // The first view that fails returns its error and abandons the items built so far.
    TALVOR_ASSIGN_OR_RETURN(item["entry"], historyEntryView(s, r.entry));
    items.push_back(std::move(item));
  }
  return items;
}

void WriteItems(localapi::Response& w, Value items) {
  Value v = Value::object();
  // The count is taken before items is moved into the object.
  const std::size_t count = items.size();
  v["items"] = std::move(items);
  v["count"] = count;
  localapi::WriteJSON(w, v);
}

}  // namespace

bool RequireHistory(const SettingsServer& s, localapi::Response& w) {
  if (s.hist()) return true;
  localapi::WriteError(w, 503, s.historyUnavailableMessage());
  return false;
}

void handleGetHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto f = parseHistoryFilters(s, r);
  if (!f.ok()) return localapi::WriteError(w, 400, f.error().message());
  WriteHistoryPage(s, w, *f, true, "ui: GET /history ");
}

void handleGetHistoryUsage(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const base::Time now = s.currentTime().UTC();
  const std::string source(base::TrimSpace(QueryOf(r).Get("source")));
  struct Window {
    const char* key;
    const char* label;
    base::Time start;
  };
  // Week and month run from that many days back up to now; all_time has a zero start, which also
  // makes its end zero below.
  const Window windows[] = {{"week", "last_7_days", now.AddDate(0, 0, -7)},
                            {"month", "last_30_days", now.AddDate(0, 0, -30)},
                            {"all_time", "", base::Time()}};
  Value v = Value::object();
  for (const Window& win : windows) {
    const base::Time end = win.start.IsZero() ? base::Time() : now;
    // With a source filter, every window, including all_time with zero bounds, goes through
    // StatsFiltered; without one, ranged windows use StatsForRange and all_time uses Stats.
    base::Result<history::Stats> stats =
        !source.empty()        ? s.hist()->StatsFiltered(win.label, win.start, end, "", source)
        : !win.start.IsZero() ? s.hist()->StatsForRange(win.start, end, win.label)
                               : s.hist()->Stats();
    // Any failing window ends the request with a 400, and the windows already computed are
    // dropped.
    if (!stats.ok()) return localapi::WriteError(w, 400, stats.error().message());
    v[win.key] = history::ToJSON(*stats);
  }
  localapi::WriteJSON(w, v, "ui: GET /history/usage ");
}

void handleExportHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto f = parseHistoryFilters(s, r);
  if (!f.ok()) return localapi::WriteError(w, 400, f.error().message());
  // Entries are loaded before the schema and format are checked, so a bad schema or format is
  // answered with 400 only after the query has run.
  auto entries = historyEntriesForExport(s, *f);
  if (!entries.ok()) return localapi::WriteError(w, 500, entries.error().message());
  const base::Values q = QueryOf(r);
  auto schema = parseHistoryExportSchema(q.Get("schema"));
  if (!schema.ok()) return localapi::WriteError(w, 400, schema.error().message());
  const auto format = ExportFormat(q.Get("format"), w);
  if (!format) return;
  auto bytes = history::EncodeExport(*entries, *format, *schema);
  if (!bytes.ok()) return localapi::WriteError(w, 500, bytes.error().message());
  w.status = 200;
  // The content type follows the validated format, and the disposition asks the client to save the
  // body under the export file name.
  w.SetHeader("Content-Type", *format == "csv" ? "text/csv; charset=utf-8" : "application/json");
  w.SetHeader("Content-Disposition",
              "attachment; filename=\"" + historyExportFilename(s, *format) + "\"");
  w.body = std::move(bytes).value();
}

void handleSaveHistoryExport(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  HistoryFilters f;
  std::string format_text, schema_text;
  // The filters arrive in the JSON body rather than the query string, with the range as text that
  // is parsed separately below.
  if (!s.decodeJSON(w, r, {"ui.exportHistoryRequest", [&](ObjectReader& o) {
                             o.Field("q", f.query);
                             o.Field("mode", f.mode);
                             o.Field("source", f.source);
                             o.Field("collection_id", f.collection_id);
                             o.Field("range", f.range);
                             o.Field("format", format_text);
                             o.Field("schema", schema_text);
                           }})) {
    return;
  }
  auto schema = parseHistoryExportSchema(schema_text);
  if (!schema.ok()) return localapi::WriteError(w, 400, schema.error().message());
  auto range = parseHistoryRange(s, f.range);
  if (!range.ok()) return localapi::WriteError(w, 400, range.error().message());
  f.start = range->start;
  f.end = range->end;
  auto entries = historyEntriesForExport(s, f);
  if (!entries.ok()) {
    const std::string& msg = entries.error().message();
    // A query error that starts with "invalid range " is the client's fault and gets 400; every
    // other query error gets 500.
    return localapi::WriteError(w, base::HasPrefix(msg, "invalid range ") ? 400 : 500, msg);
  }
  const auto format = ExportFormat(format_text, w);
  if (!format) return;
  auto bytes = history::EncodeExport(*entries, *format, *schema);
  if (!bytes.ok()) return localapi::WriteError(w, 500, bytes.error().message());
  SaveExportToChosenFile(s, w, *bytes,
                         {historyExportFilename(s, *format), "Save Talvor history export",
                          "write export failed: "});
}

void handleGetHistoryStatus(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  Value v = Value::object();
  // This route does not require history: it reports whether a log is open, and which issue fields
  // are non-empty, even when none is.
  v["history_available"] = s.hist() != nullptr;
  if (const auto& issue = s.history_issue()) {
    if (!issue->code.empty()) v["issue_code"] = issue->code;
    if (!issue->message.empty()) v["issue_message"] = issue->message;
    if (!issue->report_path.empty()) v["report_path"] = issue->report_path;
    if (!issue->db_path.empty()) v["db_path"] = issue->db_path;
  }
  std::int64_t newest = 0, total = 0;
  if (s.hist()) {
    // Empty filters and zero times count every entry, and Recent(1) gives the newest id; both stay
    // 0 when no log is open.
    auto count = s.hist()->CountFiltered("", "", "", base::Time(), base::Time());
    if (!count.ok()) return localapi::WriteError(w, 500, count.error().message());
    auto recent = s.hist()->Recent(1);
    if (!recent.ok()) return localapi::WriteError(w, 500, recent.error().message());
    total = *count;
    if (!recent->empty()) newest = recent->front().id;
  }
  v["newest_id"] = newest;
  v["total"] = total;
  localapi::WriteJSON(w, v, "ui: GET /history/status ");
}

void handleDeleteHistory(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  if (base::Error err = s.hist()->Clear()) return localapi::WriteError(w, 500, err.message());
  HistoryChanged(s);
  localapi::WriteEmpty(w);
}

void handleDeleteHistoryEntry(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  // Delete reports whether an entry existed, so a missing id becomes 404 instead of success.
  auto deleted = s.hist()->Delete(*id);
  if (!deleted.ok()) return localapi::WriteError(w, 500, deleted.error().message());
  if (!*deleted) return localapi::WriteError(w, 404, TranscriptNotFound(*id));
  HistoryChanged(s);
  localapi::WriteEmpty(w);
}

void handleGetHistoryComparison(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  auto entry = s.hist()->ByID(*id);
  // Any lookup failure is answered as not found.
  if (!entry.ok()) return localapi::WriteError(w, 404, TranscriptNotFound(*id));
  const std::int64_t base_id = entry->reprocessed_from_entry_id;
  // A non-positive parent id means the entry was not made by reprocessing; handleReprocessHistory
  // sets this field on the entries it creates.
  if (base_id <= 0) {
    return localapi::WriteError(w, 400, "transcript " + std::to_string(*id) + " is not reprocessed");
  }
  auto base_entry = s.hist()->ByID(base_id);
  if (!base_entry.ok()) {
    return localapi::WriteError(w, 404,
                                "parent transcript " + std::to_string(base_id) + " not found");
  }
  auto view = historyEntryView(s, *entry);
  if (!view.ok()) return localapi::WriteError(w, 500, view.error().message());
  auto base_view = historyEntryView(s, *base_entry);
  if (!base_view.ok()) return localapi::WriteError(w, 500, base_view.error().message());
  Value v = Value::object();
  v["entry"] = std::move(view).value();
  v["base_entry"] = std::move(base_view).value();
  localapi::WriteJSON(w, v, "ui: GET /history/" + std::to_string(*id) + "/compare ");
}

void handleGetRelatedHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  // The limit is read from the query with AtoiOrZero, so a missing or non-numeric value passes 0,
  // and it is clamped to int before the call.
  auto related = s.hist()->RelatedHistoryByID(*id, ClampToInt(AtoiOrZero(QueryOf(r).Get("limit"))));
  if (!related.ok()) return localapi::WriteError(w, 400, related.error().message());
  auto items = ItemsWithViews(s, *related);
  if (!items.ok()) return localapi::WriteError(w, 500, items.error().message());
  WriteItems(w, std::move(items).value());
}

void handleGetSemanticRelatedHistory(SettingsServer& s, localapi::Request& r,
                                     localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  auto related =
      s.hist()->SemanticRelatedHistoryByID(*id, ClampToInt(AtoiOrZero(QueryOf(r).Get("limit"))));
  if (!related.ok()) return localapi::WriteError(w, 400, related.error().message());
  auto items = ItemsWithViews(s, *related);
  if (!items.ok()) return localapi::WriteError(w, 500, items.error().message());
  WriteItems(w, std::move(items).value());
}

void handleGetCollectionSuggestions(SettingsServer& s, localapi::Request& r,
                                    localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  auto suggestions =
      s.hist()->SuggestCollectionsForEntry(*id, ClampToInt(AtoiOrZero(QueryOf(r).Get("limit"))));
  if (!suggestions.ok()) return localapi::WriteError(w, 400, suggestions.error().message());
  Value list = Value::array();
  for (const history::CollectionSuggestion& sug : *suggestions) {
    list.push_back(history::ToJSON(sug));
  }
  Value v = Value::object();
  v["suggestions"] = std::move(list);
  v["count"] = suggestions->size();
  localapi::WriteJSON(w, v);
}

void handlePreviewHistoryCollectionRules(SettingsServer& s, localapi::Request& r,
                                         localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  auto matches = s.hist()->PreviewCollectionRulesForEntry(*id);
  if (!matches.ok()) return localapi::WriteError(w, 400, matches.error().message());
  Value list = Value::array();
  for (const history::CollectionRuleMatch& m : *matches) list.push_back(history::ToJSON(m));
  Value v = Value::object();
  v["count"] = matches->size();
  v["matches"] = std::move(list);
  localapi::WriteJSON(w, v);
}

void handleApplyHistoryCollectionRules(SettingsServer& s, localapi::Request& r,
                                       localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  auto applied = s.hist()->ApplyCollectionRulesToEntry(*id, history::kAddedByUser);
  if (!applied.ok()) return localapi::WriteError(w, 400, applied.error().message());
  // The change callback fires only when at least one collection assignment actually changed.
  if (applied->changed > 0) HistoryChanged(s);
  localapi::WriteJSON(w, history::ToJSON(*applied));
}

void handleReprocessHistory(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const auto id = PathHistoryID(r, w);
  if (!id) return;
  processing::ReprocessSelectors sel;
  // The body supplies only the selectors that choose the mode, the replacement rules and the LLM
  // mode for the new run.
  if (!s.decodeJSON(w, r, {"ui.reprocessHistoryRequest", [&sel](ObjectReader& o) {
                             o.Field("mode_source", sel.mode_source);
                             o.Field("mode_ref", sel.mode_ref);
                             o.Field("replacement_source", sel.replacement_source);
                             o.Field("llm_mode", sel.llm_mode);
                           }})) {
    return;
  }
  history::Log& log = *s.hist();
  auto entry = log.ByID(*id);
  if (!entry.ok()) return localapi::WriteError(w, 404, TranscriptNotFound(*id));
  // The entry's stored mode and replacement snapshots must both still exist; a missing one is
  // answered with 404 naming its id.
  auto mode_snapshot = log.ModeSnapshotByID(entry->mode_snapshot_id);
  if (!mode_snapshot.ok()) {
    return localapi::WriteError(
        w, 404, "mode snapshot " + std::to_string(entry->mode_snapshot_id) + " not found");
  }
  auto rules_snapshot = log.ReplacementSnapshotByID(entry->replacement_snapshot_id);
  if (!rules_snapshot.ok()) {
    return localapi::WriteError(w, 404,
                                "replacement snapshot " +
                                    std::to_string(entry->replacement_snapshot_id) + " not found");
  }
  const config::Manager& cfg = s.cfg();
  const auto cb = s.callbacks();
  // The request combines the entry's snapshots with the current configuration and the server's LLM
  // callbacks, so the result can differ from the original run.
  processing::ReprocessRequest req{.now = {},
                                   .entry = *entry,
                                   .mode_snapshot = *mode_snapshot,
                                   .replacement_snapshot = *rules_snapshot,
                                   .modes = cfg.Modes(),
                                   .global_replacements = cfg.Replacements(),
                                   .mode_packages = cfg.ModePackages(),
                                   .rule_packages = cfg.RulePackages(),
                                   .default_prompt = cb->default_prompt,
                                   .llm_client = cb->llm_client,
                                   .llm_provider = cb->llm_provider,
                                   .llm_model = cb->llm_model,
                                   .global_language = cfg.Language(),
                                   .selectors = sel};
  // A clean-up error beside a built entry does not fail the request: the entry is kept as the
  // pipeline left it.
  auto made = processing::ReprocessEntry(req, s.clock());
  if (!made.ok()) return localapi::WriteError(w, 400, made.error().message());
  history::Entry next = std::move(made->entry);
  // Linking the new entry to its source is what later lets the compare route find the parent.
  next.reprocessed_from_entry_id = *id;
  // Unlike the fixture's seeding, the add here passes the configured maximum of history entries,
  // clamped to int.
  auto new_id = log.AddEntry(next, ClampToInt(cfg.MaxHistoryEntries()));
  if (!new_id.ok()) {
    return localapi::WriteError(w, 500, "history write failed: " + new_id.error().message());
  }
  // The change is signaled right after the write, so listeners hear about the new entry even if
  // the reload below fails.
  HistoryChanged(s);
  auto stored = log.ByID(*new_id);
  if (!stored.ok()) {
    return localapi::WriteError(w, 500, "reprocess created entry but could not reload it");
  }
  auto view = historyEntryView(s, *stored);
  if (!view.ok()) return localapi::WriteError(w, 500, view.error().message());
  Value v = Value::object();
  v["entry"] = std::move(view).value();
  v["created_from_id"] = *id;
  // The answer carries the reloaded entry's view, its source id and its stored timestamp in RFC
  // 3339.
  v["created_at"] = stored->timestamp.Format(base::kRFC3339);
  localapi::WriteJSON(w, v, "ui: POST /history/" + std::to_string(*id) + "/reprocess ");
}

}  // namespace talvor::ui
