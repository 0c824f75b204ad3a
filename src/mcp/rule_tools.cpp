// The collection rule tools: list, create, delete, preview and apply, over visible collections
// only. Applying files entries as "mcp", never as "rule".

#include <utility>
#include <vector>

#include "base/json.h"
#include "base/quote.h"
#include "base/strings.h"
#include "history/collection_rule.h"
#include "history/log.h"
#include "mcp/collection_common.h"
#include "mcp/collection_records.h"
#include "mcp/collection_tools.h"
#include "mcp/entry_views.h"
#include "mcp/server.h"

namespace talvor::mcp {

namespace {

using history::CollectionRule;
using history::CollectionRuleMatch;

// The rule with its collection as the client sees it.
Value RuleJSON(CollectionRule rule, const VisibleCollections& visible) {
  // EmbedVisible fills the rule's collection from the visible set. Its result is ignored here, so
  // the rule is returned even if its collection is not in the set.
  EmbedVisible(visible, rule.collection);
  return history::ToJSON(rule);
}

// The enabled rules' outcomes for a visible entry, without rules of private collections, matches
// into private collections, and rules whose configuration names a private mode.
base::Result<std::vector<CollectionRuleMatch>> VisibleMatches(history::Log& log, std::int64_t id,
                                                              const history::PrivacyFilter& filter,
                                                              const VisibleCollections& visible) {
  // Entry visibility is checked first, so a hidden entry reports "not found" rather than yielding
  // its matches.
  if (!log.ByIDVisible(id, filter).ok()) return base::Errorf("transcript {} not found", id);
  TALVOR_ASSIGN_OR_RETURN(std::vector<CollectionRuleMatch> all,
                          log.PreviewCollectionRulesForEntry(id));
  std::vector<CollectionRuleMatch> kept;
  for (CollectionRuleMatch& m : all) {
    // A match is dropped when either the rule's collection or the target collection is not
    // visible; on success EmbedVisible also fills in the collection as the client sees it.
    if (!EmbedVisible(visible, m.rule.collection) || !EmbedVisible(visible, m.collection)) continue;
    if (!history::CollectionRuleConfigVisible(m.rule.rule_type, m.rule.rule_config, filter)) {
      continue;
    }
    kept.push_back(std::move(m));
  }
  return kept;
}

// Shared by preview and apply: one integer id naming a history entry.
Field RuleHistoryArgs() { return Record("", {Integer("id", "history transcript id")}); }

}  // namespace

// Handlers capture the raw log and manager pointers, so both must outlive the server. Each handler
// builds the privacy filter per call, so a config change applies from the next call.
void registerRuleTools(Server& server, const ToolContext& ctx) {
  history::Log* log = ctx.log;
  config::Manager* manager = ctx.manager;

  server.AddTool(
      {"list_collection_rules", "List deterministic local collection assignment rules.",
       Record("", {String("collection_id", "optional collection id filter")}), HandlerBuiltObject(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         TALVOR_ASSIGN_OR_RETURN(
             std::vector<CollectionRule> rules,
             log->ListCollectionRulesVisible(args.String("collection_id"), filter));
         TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible, ListVisibleCollections(*log, filter));
         Value list = Value::array();
         for (CollectionRule& r : rules) list.push_back(RuleJSON(std::move(r), visible));
         Value out = Value::object();
         out["rules"] = std::move(list);
         // rules.size() still counts every rule: moving each element out leaves the vector's
         // length unchanged.
         out["count"] = rules.size();
         return out;
       }});

  server.AddTool(
      {"create_collection_rule", "Create a deterministic local collection assignment rule.",
       Record("", {String("collection_id", "collection id"),
                   Boolean("enabled", "whether the rule should run"),
                   String("rule_type",
                          "source_match, mode_match, keyword_match, regex_match, or "
                          "metadata_match"),
                   FreeObject("rule_config", "rule configuration object")}),
       CollectionRuleRecord(), [log, manager](const Args& args) -> base::Result<Value> {
         // An absent rule_config becomes an empty object. It is marshalled to text before any
         // check, so the visibility test sees the same text that gets stored.
         const Value& config =
             args.raw().contains("rule_config") ? args.raw()["rule_config"] : Value::object();
         TALVOR_ASSIGN_OR_RETURN(std::string config_text, base::json::Marshal(config));
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         const std::string collection_id = args.String("collection_id");
         // A rule on a hidden collection is refused with the same "not found" as a missing
         // collection.
         if (!log->CollectionByIDVisible(collection_id, filter).ok()) {
           return base::NewError("collection " + base::Quote(collection_id) + " not found");
         }
         // The type as the store will keep it (trimmed), so padding cannot slip a rule on a
         // private mode past the check.
         const std::string rule_type = args.String("rule_type");
         if (!history::CollectionRuleConfigVisible(base::TrimSpace(rule_type), config_text,
                                                   filter)) {
           return base::NewError("collection rule references hidden data");
         }
         history::CollectionRuleInput in;
         in.collection_id = collection_id;
         in.enabled = args.Bool("enabled");
         in.rule_type = rule_type;
         in.rule_config = std::move(config_text);
         TALVOR_ASSIGN_OR_RETURN(CollectionRule rule, log->CreateCollectionRule(in));
         TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible, ListVisibleCollections(*log, filter));
         return RuleJSON(std::move(rule), visible);
       }});

  server.AddTool({"delete_collection_rule", "Delete a deterministic collection assignment rule.",
                  Record("", {String("id", "collection rule id to delete")}), HandlerBuiltObject(),
                  [log, manager](const Args& args) -> base::Result<Value> {
                    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter,
                                            mcpPrivacyFilter(manager));
                    const std::string id = args.String("id");
                    // The rule is fetched without the filter and then its collection is checked,
                    // so a rule in a hidden collection answers "not found" and is left in place.
                    TALVOR_ASSIGN_OR_RETURN(CollectionRule rule, log->CollectionRuleByID(id));
                    if (!log->CollectionByIDVisible(rule.collection_id, filter).ok()) {
                      return base::NewError("collection rule " + base::Quote(id) + " not found");
                    }
                    // The response echoes the store's deleted flag with the requested id rather
                    // than assuming success.
                    TALVOR_ASSIGN_OR_RETURN(bool deleted, log->DeleteCollectionRule(id));
                    Value out = Value::object();
                    out["deleted"] = deleted;
                    out["id"] = id;
                    return out;
                  }});

  server.AddTool(
      {"preview_collection_rules",
       "Preview deterministic collection rule matches for one history item without assigning "
       "collections.",
       RuleHistoryArgs(), HandlerBuiltObject(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         // The visible set is listed once per call and reused for every match.
         TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible, ListVisibleCollections(*log, filter));
         TALVOR_ASSIGN_OR_RETURN(std::vector<CollectionRuleMatch> matches,
                                 VisibleMatches(*log, args.Int("id"), filter, visible));
         Value list = Value::array();
         // Outcomes are listed whether or not they matched, so a preview also shows rules that did
         // not match.
         for (const CollectionRuleMatch& m : matches) list.push_back(history::ToJSON(m));
         Value out = Value::object();
         out["matches"] = std::move(list);
         out["count"] = matches.size();
         return out;
       }});

  server.AddTool(
      {"apply_collection_rules", "Apply deterministic collection rules to one history item.",
       RuleHistoryArgs(), CollectionRuleApplyResultRecord(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible, ListVisibleCollections(*log, filter));
         const std::int64_t id = args.Int("id");
         history::CollectionRuleApplyResult result;
         result.history_id = id;
         // The result lists every visible outcome, matched or not; only matched outcomes with a
         // target collection id lead to writes.
         TALVOR_ASSIGN_OR_RETURN(result.matches, VisibleMatches(*log, id, filter, visible));
         // A one-element id list, since AddItemsToCollection takes a list of ids.
         const std::int64_t ids[] = {id};
         for (const CollectionRuleMatch& m : result.matches) {
           if (!m.matched || m.collection.id.empty()) continue;
           history::MembershipChange change =
               log->AddItemsToCollection(m.collection.id, ids, history::kAddedByMCP);
           // The first failed write ends the call with its error; collections added before it keep
           // the entry.
           if (change.error) return change.error;
           // changed sums each write's count: two matched rules into different collections, each
           // adding the entry once, give 2.
           result.changed += change.count;
         }
         return history::ToJSON(result);
       }});
}

}  // namespace talvor::mcp
