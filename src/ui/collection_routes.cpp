/*
 * Serves the local HTTP routes for collections, their items, summaries, relations, semantic
 * profiles, rules, inbox review and the collections export. Each handler first checks
 * RequireHistory, then reads a JSON body through the server's decodeJSON or takes path and query
 * parameters. It calls one method of the history log from s.hist() and writes JSON, an empty reply
 * or an error with a status code; where IsNotFound is checked, a no-rows error becomes 404. Rule
 * bodies pass through normalizeCollectionRuleConfig before storage, and rule failures pass through
 * collectionRuleErrorMessage. The export file is built by buildCollectionsExport from
 * collectionExportData for each collection, then handed to SaveExportToChosenFile.
 */
#include "ui/collection_routes.h"

#include "base/json_decode.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "history/collection_rule.h"
#include "history/collection_summary.h"
#include "history/inbox_review.h"
#include "history/export.h"
#include "history/log.h"
#include "history/related.h"
#include "history/semantic.h"
#include "inboxreview/inboxreview.h"
#include "llm/processor.h"
#include "sqldb/errors.h"
#include "ui/export_save.h"
#include "ui/history_routes.h"
#include "ui/history_views.h"
#include "ui/route_params.h"
#include "ui/settings_server.h"

namespace talvor::ui {
namespace {

using base::json::ObjectReader;
using base::json::Value;

// True for the store's no-rows error. Handlers use it to choose 404 over 400 or 500, and
// collectionExportData uses it to treat a missing summary as none.
bool IsNotFound(const base::Error& err) { return base::Is(err, sqldb::kErrNoRows); }

// Calls the history_changed callback only when one is set. In this file only MutateItems calls it,
// so creating, editing or deleting collections and rules sends no notification.
void NotifyHistoryChanged(const SettingsServer& s) {
  if (const auto& fn = s.callbacks()->history_changed) fn();
}

// Fills a CollectionInput from the body; fields missing from the body keep the input's defaults.
// On false the callers return without writing anything, leaving the reply to decodeJSON.
bool ReadCollectionRequest(const SettingsServer& s, localapi::Response& w,
                           const localapi::Request& r, history::CollectionInput& in) {
  return s.decodeJSON(w, r, {"ui.collectionRequest", [&in](ObjectReader& o) {
                               o.Field("name", in.name);
                               o.Field("description", in.description);
                               o.Field("color", in.color);
                               o.Field("icon", in.icon);
                               o.Field("is_private", in.is_private);
                             }});
}

// Sorts object keys at every depth, including objects inside arrays, and keeps array order.
// Children are sorted before their parent's keys. Example: {"b":1,"a":[{"z":1,"y":2}]} becomes
// {"a":[{"y":2,"z":1}],"b":1}.
void SortKeysDeep(Value& v) {
  if (v.is_array()) {
    for (Value& item : v) SortKeysDeep(item);
  } else if (v.is_object()) {
    for (auto& member : v.items()) SortKeysDeep(member.value());
    base::json::SortKeys(v);
  }
}

// The decoded body of a rule create or update; rule_config holds the normalized JSON text, not the
// value as sent.
struct RuleRequest {
  std::string collection_id;
  bool enabled = true;  // absent means on
  std::string rule_type;
  std::string rule_config;
};

// Decodes a rule body and normalizes its rule_config, which may be any JSON value and so is read
// raw instead of as a typed field. On true, out is complete. On false a reply has already been
// written, either by decodeJSON or as the 400 below.
bool decodeCollectionRuleRequest(const SettingsServer& s, localapi::Response& w,
                                 const localapi::Request& r, RuleRequest& out) {
  Value config = nullptr;
  bool has_config = false;
  if (!s.decodeJSON(w, r, {"ui.collectionRuleRequest", [&](ObjectReader& o) {
                             o.Field("collection_id", out.collection_id);
                             o.Field("enabled", out.enabled);
                             o.Field("rule_type", out.rule_type);
                             // The raw value is copied out of the callback. Normalization gets
                             // nullptr only when the key is missing from the body.
                             if (const Value* raw = o.Raw("rule_config")) {
                               config = *raw;
                               has_config = true;
                             }
                           }})) {
    return false;
  }
  auto text = normalizeCollectionRuleConfig(has_config ? &config : nullptr);
  if (!text.ok()) {
    // Every normalization failure, whether a number, an array or unparsable text, gets the same
    // user-facing message instead of the parser's text.
    localapi::WriteError(w, 400, kRuleDetailsInvalid);
    return false;
  }
  out.rule_config = std::move(text).value();
  return true;
}

// Copies the request into the store's input type; create and update both use it.
history::CollectionRuleInput RuleInput(const RuleRequest& req) {
  return {.collection_id = req.collection_id,
          .enabled = req.enabled,
          .rule_type = req.rule_type,
          .rule_config = req.rule_config};
}

// Serialises each item with the matching history::ToJSON overload. An empty vector gives [] here,
// so callers that want null for empty check emptiness themselves.
template <class T>
Value JSONList(const std::vector<T>& items) {
  Value out = Value::array();
  for (const T& item : items) out.push_back(history::ToJSON(item));
  return out;
}

// Shared by the add and remove item routes; adding records kAddedByUser on each new membership.
// The collection id comes from the path and the entry ids from the body's ids array. The test
// shows that duplicates, 0 and negative ids add nothing to the count. A store error answers 400
// without notifying. Otherwise the callback fires even when count is 0, and the reply is
// {"changed":count}.
void MutateItems(SettingsServer& s, localapi::Request& r, localapi::Response& w, bool add) {
  if (!RequireHistory(s, w)) return;
  std::vector<std::int64_t> ids;
  if (!s.decodeJSON(w, r, {"ui.collectionItemsRequest",
                           [&ids](ObjectReader& o) { o.Field("ids", ids); }})) {
    return;
  }
  const std::string id = r.Param("id");
  const history::MembershipChange change =
      add ? s.hist()->AddItemsToCollection(id, ids, history::kAddedByUser)
          : s.hist()->RemoveItemsFromCollection(id, ids);
  if (change.error) return localapi::WriteError(w, 400, change.error.message());
  NotifyHistoryChanged(s);
  Value v = Value::object();
  v["changed"] = change.count;
  localapi::WriteJSON(w, v);
}

// One collection of the export file: its record, rules, memberships and entries.
base::Result<Value> collectionExportData(const SettingsServer& s, const history::Collection& c) {
  // Any store error from rules, assignments, counting or listing ends the export with that error.
  // Only a missing summary is tolerated.
  history::Log& log = *s.hist();
  TALVOR_ASSIGN_OR_RETURN(const std::vector<history::CollectionRule> rules,
                          log.ListCollectionRules(c.id));
  TALVOR_ASSIGN_OR_RETURN(const std::vector<history::CollectionItemAssignment> assignments,
                          log.CollectionAssignments(c.id));
  // A no-rows error leaves summary empty, and the key is then left out. Any other summary error
  // aborts the export.
  std::optional<history::CollectionSummary> summary;
  if (auto got = log.CollectionSummary(c.id); got.ok()) {
    summary = std::move(got).value();
  } else if (!IsNotFound(got.error())) {
    return got.error();
  }
  // Counting first lets the listing ask for exactly count entries at offset 0, so one call returns
  // them all. With zero entries the listing is skipped and entries stays empty.
  TALVOR_ASSIGN_OR_RETURN(const std::int64_t count,
                          log.CountFilteredByCollection("", "", "", c.id, {}, {}));
  std::vector<history::Entry> entries;
  if (count > 0) {
    TALVOR_ASSIGN_OR_RETURN(entries, log.ListFilteredByCollection("", "", "", c.id, {}, {},
                                                                  ClampToInt(count), 0));
  }
  Value v = Value::object();
  v["collection"] = history::ToJSON(c);
  if (summary) v["summary"] = history::ToJSON(*summary);
  // Keys are handled differently when empty: rules is left out, assignments becomes null, and
  // entries is always present as an array, possibly [].
  if (!rules.empty()) v["rules"] = JSONList(rules);
  v["assignments"] = assignments.empty() ? Value(nullptr) : JSONList(assignments);
  Value list = Value::array();
  for (const history::Entry& e : entries) {
    Value item = Value::object();
    item["id"] = e.id;
    Value human = history::ToJSON(history::HumanizeEntry(e));
    // Each entry object starts with its id, then takes every field of the humanized entry. A
    // humanized field with the same key would overwrite an earlier one.
    for (auto& [key, value] : human.items()) item[key] = std::move(value);
    list.push_back(std::move(item));
  }
  v["entries"] = std::move(list);
  return v;
}

}  // namespace

// Walks the lower-cased text one UTF-8 rune at a time. A multi-byte rune still yields a single
// '-', and i advances by its byte width. Example: "  Work Notes " trims and lowers to "work
// notes", and the space becomes '-', giving "work-notes". "!!!" becomes "---", which has no other
// character, so the result is "collection".
std::string safeExportFilenamePart(std::string_view text) {
  const std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) return "collection";
  const std::string lower = base::ToLower(trimmed);
  std::string out;
  for (std::size_t i = 0; i < lower.size();) {
    const auto [rune, width] = base::DecodeRune(std::string_view(lower).substr(i));
    if ((rune >= 'a' && rune <= 'z') || (rune >= '0' && rune <= '9') || rune == '-' ||
        rune == '_') {
      out += static_cast<char>(rune);
    } else {
      out += '-';
    }
    i += width;
  }
  // Trims hyphens at both ends. find_last_not_of cannot fail here, because first already found a
  // character that is not a hyphen.
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "collection";
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

// Accepts an object, or a string holding an object's JSON, and marshals it back with keys sorted
// at every depth, so equal configs store the same text. Example: the string " {"b":true,"a":"x"} "
// parses and yields {"a":"x","b":true}. Numbers, booleans, arrays and strings holding arrays fail,
// and parse errors are returned as they come.
base::Result<std::string> normalizeCollectionRuleConfig(const Value* value) {
  if (!value || value->is_null()) return std::string("{}");
  Value object;
  if (value->is_object()) {
    object = *value;
  } else if (value->is_string()) {
    // Text that is blank after trimming counts as absent.
    const std::string_view text = base::TrimSpace(value->get_ref<const std::string&>());
    if (text.empty()) return std::string("{}");
    TALVOR_ASSIGN_OR_RETURN(object, base::json::Parse(text));
    if (!object.is_object()) return base::NewError("rule config must be a JSON object");
  } else {
    return base::NewError("rule config must be a JSON object");
  }
  SortKeysDeep(object);
  return base::json::Marshal(object);
}

// Maps store or parser errors to user text by substring, with checks in order and the first match
// winning. Config and JSON decoding errors give kRuleDetailsInvalid, and a missing collection id
// or a missing or unsupported rule type gets its sentence. Any other message is returned
// unchanged, for example "regex pattern is required".
std::string collectionRuleErrorMessage(const base::Error& err) {
  const std::string& text = err.message();
  const auto has = [&text](std::string_view part) { return text.find(part) != std::string::npos; };
  if (has("invalid rule config") || has("invalid character") || has("cannot unmarshal")) {
    return std::string(kRuleDetailsInvalid);
  }
  if (has("collection id is required")) return "Choose a collection before saving this rule.";
  if (has("rule type is required") || has("unsupported rule type")) {
    return "Choose a supported rule type before saving.";
  }
  return text;
}

// The scope is trimmed and lower-cased, and blank means "all", so " Collection " selects one
// collection. "all" exports every collection in ListCollections order. "collection" needs a
// non-blank id and returns the store's error, such as no-rows, for an unknown one.
base::Result<CollectionsExport> buildCollectionsExport(const SettingsServer& s,
                                                       std::string_view scope,
                                                       std::string_view collection_id) {
  std::string key = base::ToLower(base::TrimSpace(scope));
  if (key.empty()) key = "all";
  CollectionsExport out;
  std::vector<history::Collection> collections;
  if (key == "all") {
    TALVOR_ASSIGN_OR_RETURN(collections, s.hist()->ListCollections());
    out.default_name = "talvor-collections-export.json";
  } else if (key == "collection") {
    const std::string_view id = base::TrimSpace(collection_id);
    if (id.empty()) return base::NewError("choose a collection before exporting");
    TALVOR_ASSIGN_OR_RETURN(history::Collection c, s.hist()->CollectionByID(id));
    // The file name uses the stored collection's id, passed through safeExportFilenamePart.
    out.default_name = "talvor-collection-" + safeExportFilenamePart(c.id) + ".json";
    collections.push_back(std::move(c));
  } else {
    // The message quotes the scope as received, untrimmed, so " Foo" appears with its leading
    // space.
    return base::NewError("unsupported collections export scope " + base::Quote(scope));
  }
  Value doc = Value::object();
  doc["export_version"] = "1";
  // exported_at is the server's current time in UTC, formatted as RFC 3339.
  doc["exported_at"] = s.currentTime().UTC().Format(base::kRFC3339);
  doc["scope"] = key;
  Value list = Value::array();
  // A failure for any one collection aborts the whole export; no partial document is returned.
  for (const history::Collection& c : collections) {
    TALVOR_ASSIGN_OR_RETURN(Value data, collectionExportData(s, c));
    list.push_back(std::move(data));
  }
  doc["collections"] = std::move(list);
  out.document = std::move(doc);
  return out;
}

// A store failure is answered 500, since the request carries no input that could be at fault.
void handleListCollections(SettingsServer& s, localapi::Request&, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto list = s.hist()->ListCollections();
  if (!list.ok()) return localapi::WriteError(w, 500, list.error().message());
  Value v = Value::object();
  v["collections"] = JSONList(*list);
  v["count"] = list->size();
  localapi::WriteJSON(w, v);
}

// Creation failures, such as a blank name, are 400 with the store's message. The reply is the
// created collection, including the id the store assigned.
void handleCreateCollection(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  history::CollectionInput in;
  if (!ReadCollectionRequest(s, w, r, in)) return;
  auto created = s.hist()->CreateCollection(in);
  if (!created.ok()) return localapi::WriteError(w, 400, created.error().message());
  localapi::WriteJSON(w, history::ToJSON(*created));
}

// limit falls back to kDefaultInboxReviewItems when absent or not positive and is capped at
// kMaxInboxReviewItems, so 0 gives 10 and 100 gives 25. AI suggestions are generated only when
// include_ai is set, from the server's LLM client, provider and model. Otherwise ai keeps its
// default status.
void handleReviewInbox(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  std::int64_t limit = 0;
  bool include_ai = false;
  if (!s.decodeJSON(w, r, {"ui.inboxReviewRequest", [&](ObjectReader& o) {
                             o.Field("limit", limit);
                             o.Field("include_ai", include_ai);
                           }})) {
    return;
  }
  if (limit <= 0) limit = kDefaultInboxReviewItems;
  limit = std::min<std::int64_t>(limit, kMaxInboxReviewItems);
  auto items = s.hist()->ReviewInbox(static_cast<int>(limit));
  if (!items.ok()) return localapi::WriteError(w, 500, items.error().message());

  inboxreview::AIReview ai;
  if (include_ai) {
    const auto cb = s.callbacks();
    ai = inboxreview::GenerateAISuggestions(llm::GeneratorOf(cb->llm_client.get()),
                                            cb->llm_provider, cb->llm_model, *s.hist(), *items);
  }
  Value list = Value::array();
  for (const history::InboxReviewItem& item : *items) {
    // A failure rendering any one entry fails the whole reply with 500, dropping the items already
    // built.
    auto view = historyEntryView(s, item.entry);
    if (!view.ok()) return localapi::WriteError(w, 500, view.error().message());
    Value v = Value::object();
    v["entry"] = std::move(view).value();
    v["local_suggestions"] =
        item.local_suggestions.empty() ? Value(nullptr) : JSONList(item.local_suggestions);
    // AI suggestions are looked up by entry id and added only when the list is non-empty, while
    // local_suggestions is written as null when empty.
    if (const auto it = ai.suggestions.find(item.entry.id);
        it != ai.suggestions.end() && !it->second.empty()) {
      v["ai_suggestions"] = JSONList(it->second);
    }
    if (!item.error.empty()) v["error"] = item.error;
    list.push_back(std::move(v));
  }
  Value v = Value::object();
  v["items"] = std::move(list);
  v["count"] = items->size();
  v["ai"] = history::ToJSON(ai.status);
  localapi::WriteJSON(w, v);
}

// Build errors are 404 for an unknown collection and 400 for any other, including a missing id or
// an unsupported scope; no dialog is shown in either case.
void handleSaveCollectionsExport(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  std::string scope, collection_id;
  if (!s.decodeJSON(w, r, {"ui.exportCollectionsRequest", [&](ObjectReader& o) {
                             o.Field("scope", scope);
                             o.Field("collection_id", collection_id);
                           }})) {
    return;
  }
  auto built = buildCollectionsExport(s, scope, collection_id);
  if (!built.ok()) {
    return localapi::WriteError(w, IsNotFound(built.error()) ? 404 : 400, built.error().message());
  }
  // The document is written with two-space indentation; the save helper also gets the default
  // name, the dialog prompt and a prefix for write errors.
  auto bytes = base::json::MarshalIndent(built->document, "", "  ");
  if (!bytes.ok()) {
    return localapi::WriteError(w, 500,
                                "build collections export failed: " + bytes.error().message());
  }
  SaveExportToChosenFile(s, w, *bytes,
                         {built->default_name, "Save Talvor collections export",
                          "write export failed: "});
}

// The body is read with the same decoder as for creation, so fields missing from it are passed as
// the input's defaults. The test shows an omitted description is then stored empty.
void handleUpdateCollection(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  history::CollectionInput in;
  if (!ReadCollectionRequest(s, w, r, in)) return;
  auto updated = s.hist()->UpdateCollection(r.Param("id"), in);
  if (!updated.ok()) {
    return localapi::WriteError(w, IsNotFound(updated.error()) ? 404 : 400,
                                updated.error().message());
  }
  localapi::WriteJSON(w, history::ToJSON(*updated));
}

// The store returns false when nothing was deleted, which is answered 404. An error, such as for
// the built-in inbox, is 400.
void handleDeleteCollection(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto deleted = s.hist()->DeleteCollection(r.Param("id"));
  if (!deleted.ok()) return localapi::WriteError(w, 400, deleted.error().message());
  if (!*deleted) return localapi::WriteError(w, 404, "collection not found");
  localapi::WriteEmpty(w);
}

// Reuses the history page filters from the query and adds the path's collection id, trimmed, so
// "/collections/%20picks%20/items" lists picks. The test shows an unknown collection gives an
// empty page rather than 404.
void handleGetCollectionItems(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto f = parseHistoryFilters(s, r);
  if (!f.ok()) return localapi::WriteError(w, 400, f.error().message());
  f->collection_id = std::string(base::TrimSpace(r.Param("id")));
  WriteHistoryPage(s, w, *f, false, "ui: ");
}

void handleAddCollectionItems(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  MutateItems(s, r, w, true);
}

void handleRemoveCollectionItems(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  MutateItems(s, r, w, false);
}

// A missing summary is 404; any other read error is 500.
void handleGetCollectionSummary(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto summary = s.hist()->CollectionSummary(r.Param("id"));
  if (!summary.ok()) {
    return localapi::WriteError(w, IsNotFound(summary.error()) ? 404 : 500,
                                summary.error().message());
  }
  localapi::WriteJSON(w, history::ToJSON(*summary));
}

void handleGenerateCollectionSummary(SettingsServer& s, localapi::Request& r,
                                     localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  // The test shows a later GET returns the same body, so the generated summary is kept by the
  // store.
  auto summary = s.hist()->GenerateCollectionSummary(r.Param("id"), kCollectionSummaryEntries);
  if (!summary.ok()) {
    return localapi::WriteError(w, IsNotFound(summary.error()) ? 404 : 400,
                                summary.error().message());
  }
  localapi::WriteJSON(w, history::ToJSON(*summary));
}

void handleGetRelatedCollections(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  // 5 is the fallback given to parsePositiveInt; the test shows limit=x still answers 200.
  const std::int64_t limit = parsePositiveInt(QueryOf(r).Get("limit"), 5);
  auto related = s.hist()->RelatedCollections(r.Param("id"), ClampToInt(limit));
  if (!related.ok()) {
    return localapi::WriteError(w, IsNotFound(related.error()) ? 404 : 400,
                                related.error().message());
  }
  Value v = Value::object();
  v["related_collections"] = JSONList(*related);
  localapi::WriteJSON(w, v);
}

void handleGetCollectionSemanticProfile(SettingsServer& s, localapi::Request& r,
                                        localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto profile = s.hist()->SemanticCollectionProfile(r.Param("id"));
  if (!profile.ok()) {
    return localapi::WriteError(w, IsNotFound(profile.error()) ? 404 : 400,
                                profile.error().message());
  }
  localapi::WriteJSON(w, history::ToJSON(*profile));
}

void handleListCollectionRules(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  // collection_id is taken from the query as given, possibly empty. In the reply, rules is null
  // rather than [] when there are none.
  auto rules = s.hist()->ListCollectionRules(QueryOf(r).Get("collection_id"));
  if (!rules.ok()) return localapi::WriteError(w, 500, rules.error().message());
  Value v = Value::object();
  v["rules"] = rules->empty() ? Value(nullptr) : JSONList(*rules);
  v["count"] = rules->size();
  localapi::WriteJSON(w, v);
}

void handleCreateCollectionRule(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  RuleRequest req;
  if (!decodeCollectionRuleRequest(s, w, r, req)) return;
  auto created = s.hist()->CreateCollectionRule(RuleInput(req));
  // Create failures always answer 400 after passing through collectionRuleErrorMessage; unlike
  // update, there is no 404 case.
  if (!created.ok()) return localapi::WriteError(w, 400, collectionRuleErrorMessage(created.error()));
  localapi::WriteJSON(w, history::ToJSON(*created));
}

void handleUpdateCollectionRule(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  RuleRequest req;
  if (!decodeCollectionRuleRequest(s, w, r, req)) return;
  // The rule id comes from the path, while the body carries the full rule, including collection_id
  // and rule_type, as for creation.
  auto updated = s.hist()->UpdateCollectionRule(r.Param("id"), RuleInput(req));
  if (!updated.ok()) {
    return localapi::WriteError(w, IsNotFound(updated.error()) ? 404 : 400,
                                collectionRuleErrorMessage(updated.error()));
  }
  localapi::WriteJSON(w, history::ToJSON(*updated));
}

void handleDeleteCollectionRule(SettingsServer& s, localapi::Request& r, localapi::Response& w) {
  if (!RequireHistory(s, w)) return;
  auto deleted = s.hist()->DeleteCollectionRule(r.Param("id"));
  if (!deleted.ok()) return localapi::WriteError(w, 400, deleted.error().message());
  // A false result, meaning nothing was deleted, becomes 404; a store error is 400.
  if (!*deleted) return localapi::WriteError(w, 404, "rule not found");
  localapi::WriteEmpty(w);
}

}  // namespace talvor::ui
