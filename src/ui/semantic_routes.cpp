/*
 * Handles the semantic-index routes: status, rebuild and search. Each handler first answers
 * through RequireHistory when no history log is available. Otherwise it calls the log and writes
 * the result as JSON, or an error. Search also attaches to each hit the entry view that
 * historyEntryView builds.
 */
#include "ui/semantic_routes.h"

#include "base/strings.h"
#include "history/log.h"
#include "history/semantic.h"
#include "ui/history_routes.h"
#include "ui/history_views.h"
#include "ui/route_params.h"
#include "ui/settings_server.h"

namespace talvor::ui {

void handleGetSemanticStatus(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto status = s.hist()->SemanticIndexStatus();
  if (!status.ok()) return localapi::WriteError(w, 500, status.error().message());
  localapi::WriteJSON(w, history::ToJSON(*status));
}

void handleRebuildSemanticIndex(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  // A missing or non-numeric limit becomes 0, and values beyond int are clamped; what a limit of 0
  // means is up to the log.
  const int limit = ClampToInt(AtoiOrZero(QueryOf(r).Get("limit")));
  auto built = s.hist()->RebuildSemanticIndex(limit);
  if (!built.ok()) return localapi::WriteError(w, 500, built.error().message());
  localapi::WriteJSON(w, history::ToJSON(*built));
}

void handleSemanticSearch(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  const base::Values q = QueryOf(r);
  const std::string query(base::TrimSpace(q.Get("q")));
  // A q made only of blanks counts as missing.
  if (query.empty()) return localapi::WriteError(w, 400, "missing q");
  auto results = s.hist()->SemanticSearch(query, ClampToInt(AtoiOrZero(q.Get("limit"))));
  // A failed search answers 400, while the other handlers answer 500 when the log fails.
  if (!results.ok()) return localapi::WriteError(w, 400, results.error().message());
  base::json::Value items = base::json::Value::array();
  for (const history::SemanticSearchResult& res : *results) {
    base::json::Value item = history::ToJSON(res);
    auto view = historyEntryView(s, res.entry);
    // One entry view that fails turns the whole response into a 500; no partial list is written.
    if (!view.ok()) return localapi::WriteError(w, 500, view.error().message());
    item["entry"] = std::move(view).value();
    items.push_back(std::move(item));
  }
  base::json::Value v = base::json::Value::object();
  const std::size_t count = items.size();
  v["items"] = std::move(items);
  // With no hits, items is an empty array and count is 0.
  v["count"] = count;
  localapi::WriteJSON(w, v);
}

}  // namespace talvor::ui
