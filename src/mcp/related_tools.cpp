// The related-history, collection-suggestion, overlap and semantic-index tools.

#include <utility>
#include <vector>

#include "history/collection_summary.h"
#include "history/log.h"
#include "mcp/collection_common.h"
#include "mcp/collection_records.h"
#include "mcp/collection_tools.h"
#include "mcp/entry_views.h"
#include "mcp/server.h"

namespace talvor::mcp {

namespace {

// Three tools share this schema of a transcript id and a limit; only the limit's description
// differs.
Field RelatedArgs(std::string limit_description) {
  return Record(
      "", {Integer("id", "history transcript id"), Integer("limit", std::move(limit_description))});
}

// Maps each item through view into {"items": [...], "count": n}. Every item is pushed, so count
// equals the list length; an empty input gives items [] and count 0.
template <class Item, class View>
Value Items(const std::vector<Item>& items, View view) {
  Value list = Value::array();
  for (const Item& item : items) list.push_back(view(item));
  Value out = Value::object();
  out["items"] = std::move(list);
  out["count"] = items.size();
  return out;
}

}  // namespace

// The handlers capture the raw log and manager pointers from ctx, so both must outlive the
// server's use of these tools.
void registerRelatedTools(Server& server, const ToolContext& ctx) {
  history::Log* log = ctx.log;
  config::Manager* manager = ctx.manager;

  server.AddTool(
      {"get_related_history", "Return locally ranked related history items for a transcript.",
       RelatedArgs("number of related items to return (default 5)"), HandlerBuiltObject(),
       [log, manager](const Args& args) -> base::Result<Value> {
         // The privacy filter is built on each call, not at registration, and any error from it
         // ends the call before the history is queried.
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         TALVOR_ASSIGN_OR_RETURN(std::vector<history::RelatedHistoryEntry> related,
                                 log->RelatedHistoryByIDVisible(
                                     args.Int("id"), RankedLimit(args.Int("limit")), filter));
         return Items(related, ToMCPRelatedHistoryEntry);
       }});

  // One handler serves two tool names. Ranking runs first, and then suggestions whose collection
  // is not in the visible list are dropped. So count is taken after filtering and can be below the
  // limit: with limit 5 and 2 hidden collections, count is 3.
  ToolHandler suggest = [log, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    TALVOR_ASSIGN_OR_RETURN(std::vector<history::CollectionSuggestion> suggestions,
                            log->SuggestCollectionsForEntryVisible(
                                args.Int("id"), RankedLimit(args.Int("limit")), filter));
    // Only collections visible under the same filter may appear in the answer.
    TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible, ListVisibleCollections(*log, filter));
    Value list = Value::array();
    for (history::CollectionSuggestion& s : suggestions) {
      if (!EmbedVisible(visible, s.collection)) continue;
      list.push_back(history::ToJSON(s));
    }
    Value out = Value::object();
    out["count"] = list.size();
    out["suggestions"] = std::move(list);
    return out;
  };
  // Both tool names share this limit description, the schema and the handler.
  const char* suggest_limit = "number of suggestions to return (default 5)";
  server.AddTool({"suggest_collections",
                  "Suggest relevant collections for a transcript using local FTS similarity.",
                  RelatedArgs(suggest_limit), HandlerBuiltObject(), suggest});
  server.AddTool({"suggest_collections_for_history",
                  "Suggest relevant collections for one history item using local FTS similarity.",
                  RelatedArgs(suggest_limit), HandlerBuiltObject(), suggest});

  server.AddTool(
      {"summarize_collection", "Generate an on-demand MCP-visible local summary for a collection.",
       Record("", {String("collection_id", "collection id")}), CollectionSummaryRecord(),
       [log, manager](const Args& args) -> base::Result<Value> {
         // The filter is applied while collecting members, so the summary is built from visible
         // entries only.
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         // Built over the 50 newest visible members and stored nowhere.
         TALVOR_ASSIGN_OR_RETURN(
             history::CollectionSummary summary,
             log->GenerateCollectionSummaryVisible(args.String("collection_id"), 50, filter));
         return history::ToJSON(summary);
       }});

  server.AddTool(
      {"find_collection_overlap",
       "Find collections that overlap with a collection by shared history items.",
       Record("", {String("collection_id", "collection id"),
                   Integer("limit", "number of related collections to return (default 5)")}),
       HandlerBuiltObject(), [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         const std::string id = args.String("collection_id");
         // The collection is looked up under the filter first, so a hidden or unknown id returns
         // that lookup's error rather than an empty overlap list.
         TALVOR_RETURN_IF_ERROR(log->CollectionByIDVisible(id, filter).error());
         TALVOR_ASSIGN_OR_RETURN(
             std::vector<history::RelatedCollection> related,
             log->RelatedCollectionsVisible(id, RankedLimit(args.Int("limit")), filter));
         // Related collections get the same post-ranking visibility check as suggestions, and
         // count reflects what remains.
         TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible, ListVisibleCollections(*log, filter));
         Value list = Value::array();
         for (history::RelatedCollection& r : related) {
           if (!EmbedVisible(visible, r.collection)) continue;
           list.push_back(history::ToJSON(r));
         }
         Value out = Value::object();
         out["count"] = list.size();
         out["related_collections"] = std::move(list);
         return out;
       }});
}

void registerSemanticTools(Server& server, const ToolContext& ctx) {
  history::Log* log = ctx.log;
  config::Manager* manager = ctx.manager;

  server.AddTool({"get_semantic_status",
                  "Return local semantic index status, including indexed and stale item counts.",
                  NoArguments(), SemanticIndexStatusRecord(),
                  [log, manager](const Args&) -> base::Result<Value> {
                    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter,
                                            mcpPrivacyFilter(manager));
                    // The status is computed under the privacy filter, so its counts cover only
                    // entries the MCP side may see.
                    TALVOR_ASSIGN_OR_RETURN(history::SemanticIndexStatus status,
                                            log->SemanticIndexStatusVisible(filter));
                    return history::ToJSON(status);
                  }});

  server.AddTool(
      {"rebuild_semantic_index",
       "Rebuild the optional local semantic index and collection profiles.",
       Record("", {Integer("limit",
                           "optional maximum number of newest history items to index; 0 indexes "
                           "all items")}),
       SemanticIndexBuildResultRecord(), [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         // IntLimit turns the limit into the rebuild's item bound; per the schema, 0 means all
         // items. The rebuild runs before the status is read, so that status reflects it.
         TALVOR_RETURN_IF_ERROR(log->RebuildSemanticIndex(IntLimit(args.Int("limit"))).error());
         // The rebuild's own counts include hidden entries and private profiles; the answer
         // carries the filtered status's instead.
         TALVOR_ASSIGN_OR_RETURN(history::SemanticIndexStatus status,
                                 log->SemanticIndexStatusVisible(filter));
         // Both count fields are copied from the filtered status before it is moved into
         // result.status, since moving first would leave them to be read from a moved-from value.
         history::SemanticIndexBuildResult result;
         result.indexed_items = status.indexed_items;
         result.collection_profiles = status.collection_profiles;
         result.status = std::move(status);
         return history::ToJSON(result);
       }});

  server.AddTool(
      {"semantic_search",
       "Search history with the optional local semantic index plus FTS score blending.",
       Record("", {String("query", "semantic search query"),
                   Integer("limit", "number of results to return (default 10)")}),
       HandlerBuiltObject(), [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         // RankedLimit applies the limit to the blended semantic and full-text ranking, and the
         // filter keeps hidden entries out of the results.
         TALVOR_ASSIGN_OR_RETURN(std::vector<history::SemanticSearchResult> results,
                                 log->SemanticSearchVisible(
                                     args.String("query"), RankedLimit(args.Int("limit")), filter));
         return Items(results, ToMCPSemanticSearchResult);
       }});

  server.AddTool(
      {"get_semantic_related_history",
       "Return related history using optional local semantic similarity, FTS, and "
       "metadata boosts.",
       RelatedArgs("number of related items to return (default 5)"), HandlerBuiltObject(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         // The source transcript is looked up under the same filter as the related entries.
         TALVOR_ASSIGN_OR_RETURN(std::vector<history::SemanticRelatedHistoryEntry> related,
                                 log->SemanticRelatedHistoryByIDVisible(
                                     args.Int("id"), RankedLimit(args.Int("limit")), filter));
         return Items(related, ToMCPSemanticRelatedHistoryEntry);
       }});

  server.AddTool(
      {"get_collection_semantic_profile",
       "Return a collection semantic profile with top terms and timeline buckets.",
       Record("", {String("id", "collection id")}), SemanticCollectionProfileRecord(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         // The profile is fetched under the filter, so a collection hidden by it is not returned.
         TALVOR_ASSIGN_OR_RETURN(history::SemanticCollectionProfile profile,
                                 log->SemanticCollectionProfileVisible(args.String("id"), filter));
         return history::ToJSON(profile);
       }});
}

}  // namespace talvor::mcp
