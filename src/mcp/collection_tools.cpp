/*
 * Registers the MCP tools for history collections on a Server. Each tool is a name, a description,
 * an argument Record, an output descriptor and a handler lambda that captures the history log and
 * config manager from the ToolContext. Handlers that read, or change an existing collection, build
 * a privacy filter from the manager on each call and go through the log's visible operations. A
 * private collection or an entry of a private mode therefore answers as not found or is left out.
 * registerCollectionTools registers the groups in a fixed order: core tools, inbox review, search,
 * related history, semantic index, then rules.
 */
#include "mcp/collection_tools.h"

#include <utility>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "history/log.h"
#include "mcp/collection_common.h"
#include "mcp/collection_records.h"
#include "mcp/entry_views.h"
#include "mcp/server.h"

namespace talvor::mcp {

namespace {

using history::Collection;

// Argument record shared by get_collection and delete_collection: a single string "id".
Field CollectionArgs() { return Record("", {String("id", "collection id")}); }

// Argument record shared by the add and remove membership tools, so both accept the same
// collection_id and ids.
Field ItemsArgs() {
  return Record(
      "", {String("collection_id", "collection id"), IntegerList("ids", "history transcript ids")});
}

// Reply of both membership tools; "changed" is the row count the log reports, e.g. adding {e2, 0}
// to a collection answers changed 1.
Value Changed(std::int64_t changed, std::string_view collection_id) {
  Value out = Value::object();
  out["changed"] = changed;
  out["collection_id"] = collection_id;
  return out;
}

// Used by delete_collection so that a hidden collection fails with the same message as a missing
// one, the id in quotes.
base::Error NotFoundCollection(std::string_view id) {
  return base::NewError("collection " + base::Quote(id) + " not found");
}

}  // namespace

// The log and manager are copied into every handler as raw pointers, so both must outlive any call
// made through the server.
void registerCollectionCoreTools(Server& server, const ToolContext& ctx) {
  history::Log* log = ctx.log;
  config::Manager* manager = ctx.manager;

  server.AddTool(
      {"list_collections", "List all history collections with item counts.", NoArguments(),
       HandlerBuiltObject(), [log, manager](const Args&) -> base::Result<Value> {
         // The filter is rebuilt from the manager on every call rather than once at registration,
         // so each call sees the manager's current state.
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> list, log->ListCollectionsVisible(filter));
         Value out = Value::object();
         out["collections"] = CollectionsJSON(list);
         // The count is the size of the visible list, not of every collection stored.
         out["count"] = list.size();
         return out;
       }});

  server.AddTool(
      {"get_collection", "Fetch one collection by id, including description and item count.",
       CollectionArgs(), CollectionRecord(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         TALVOR_ASSIGN_OR_RETURN(Collection c,
                                 log->CollectionByIDVisible(args.String("id"), filter));
         return history::ToJSON(c);
       }});

  server.AddTool(
      {"create_collection", "Create a user-defined history collection.",
       Record("", {String("name", "collection name"),
                   String("description", "optional collection description"),
                   String("color", "optional color label"), String("icon", "optional icon label")}),
       CollectionRecord(), [log](const Args& args) -> base::Result<Value> {
         // Creating needs no privacy filter because no existing data is read; the log derives the
         // id from the name ("Trips 2026" becomes "trips-2026" in the tests).
         history::CollectionInput in;
         in.name = args.String("name");
         in.description = args.String("description");
         in.color = args.String("color");
         in.icon = args.String("icon");
         TALVOR_ASSIGN_OR_RETURN(Collection c, log->CreateCollection(in));
         return history::ToJSON(c);
       }});

  server.AddTool(
      {"rename_collection", "Rename a history collection.",
       Record("", {String("id", "collection id"), String("name", "new collection name")}),
       CollectionRecord(), [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         const std::string id = args.String("id");
         // Looking the collection up through the visible path first makes a hidden id fail before
         // any write, and supplies the description, color, icon and privacy flag that are copied
         // back so that only the name changes.
         TALVOR_ASSIGN_OR_RETURN(Collection current, log->CollectionByIDVisible(id, filter));
         history::CollectionInput in{args.String("name"), current.description, current.color,
                                     current.icon, current.is_private};
         // An empty name is rejected here by the log with "collection name is required", not by
         // this handler.
         TALVOR_ASSIGN_OR_RETURN(Collection c, log->UpdateCollection(id, in));
         return history::ToJSON(c);
       }});

  server.AddTool(
      {"update_collection", "Update collection metadata such as name, description, color, or icon.",
       Record("", {String("id", "collection id"),
                   String("name", "collection name; leave empty to preserve current name"),
                   String("description", "collection description"),
                   String("color", "optional color label"), String("icon", "optional icon label")}),
       CollectionRecord(), [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         const std::string id = args.String("id");
         TALVOR_ASSIGN_OR_RETURN(Collection current, log->CollectionByIDVisible(id, filter));
         // A blank or all-space name keeps the current one; description, color and icon are taken
         // as given, so passing "" clears them.
         std::string name(base::TrimSpace(args.String("name")));
         if (name.empty()) name = current.name;
         // The privacy flag is never changed from here.
         history::CollectionInput in{std::move(name), args.String("description"),
                                     args.String("color"), args.String("icon"), current.is_private};
         TALVOR_ASSIGN_OR_RETURN(Collection c, log->UpdateCollection(id, in));
         return history::ToJSON(c);
       }});

  server.AddTool({"delete_collection",
                  "Delete a user-defined collection. Built-in collections cannot be deleted.",
                  CollectionArgs(), HandlerBuiltObject(),
                  [log, manager](const Args& args) -> base::Result<Value> {
                    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter,
                                            mcpPrivacyFilter(manager));
                    const std::string id = args.String("id");
                    // Any lookup failure, not only a missing id, is reported as not found, so
                    // whether a private collection exists is not revealed; built-in ids are
                    // visible and get their own refusal from DeleteCollection.
                    if (!log->CollectionByIDVisible(id, filter).ok()) return NotFoundCollection(id);
                    TALVOR_ASSIGN_OR_RETURN(bool deleted, log->DeleteCollection(id));
                    Value out = Value::object();
                    out["deleted"] = deleted;
                    out["id"] = id;
                    return out;
                  }});

  // One handler body serves both membership tools; the add flag picks the log operation.
  auto membership = [log, manager](bool add) {
    return [log, manager, add](const Args& args) -> base::Result<Value> {
      TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
      const std::string id = args.String("collection_id");
      // A missing or null "ids" argument becomes an empty list, which changes nothing and answers
      // changed 0.
      const std::vector<std::int64_t> ids =
          args.IntList("ids").value_or(std::vector<std::int64_t>{});
      // The collection and every id are checked for visibility before anything is written, so one
      // hidden id fails the whole call and no other id is added.
      TALVOR_RETURN_IF_ERROR(log->GuardVisibleCollectionAndItems(id, ids, filter));
      history::MembershipChange change =
          add ? log->AddItemsToCollection(id, ids, history::kAddedByMCP)
              : log->RemoveItemsFromCollection(id, ids);
      // The change carries its own error, which is checked before the count is used.
      if (change.error) return change.error;
      return Changed(change.count, id);
    };
  };
  server.AddTool({"add_items_to_collection", "Assign one or more history items to a collection.",
                  ItemsArgs(), HandlerBuiltObject(), membership(true)});
  server.AddTool({"remove_items_from_collection",
                  "Remove one or more history items from a collection.", ItemsArgs(),
                  HandlerBuiltObject(), membership(false)});

  server.AddTool(
      {"get_history_collections", "List collections currently assigned to one history item.",
       Record("", {Integer("id", "history transcript id")}), HandlerBuiltObject(),
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         const std::int64_t id = args.Int("id");
         TALVOR_ASSIGN_OR_RETURN(std::vector<Collection> list,
                                 log->CollectionsForHistoryIDVisible(id, filter));
         // Each collection found for the item is kept only if EmbedVisible accepts it against the
         // visible listing; the extra listing is skipped when there is nothing to check.
         if (!list.empty()) {
           TALVOR_ASSIGN_OR_RETURN(VisibleCollections visible,
                                   ListVisibleCollections(*log, filter));
           std::vector<Collection> shown;
           for (Collection& c : list) {
             if (EmbedVisible(visible, c)) shown.push_back(std::move(c));
           }
           list = std::move(shown);
         }
         Value out = Value::object();
         out["collections"] = CollectionsJSON(list);
         out["count"] = list.size();
         out["history_id"] = id;
         return out;
       }});

  std::vector<Field> items_fields = {String("collection_id", "collection id"),
                                     Integer("limit", "number of items to return (default 20)")};
  // The view arguments are appended after collection_id and limit, and no output descriptor is
  // given for this tool.
  AppendViewArgs(items_fields);
  server.AddTool(
      {"get_collection_items", "Return recent history items assigned to a collection.",
       Record("", std::move(items_fields)), std::nullopt,
       [log, manager](const Args& args) -> base::Result<Value> {
         TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
         const std::int64_t limit = args.Int("limit");
         TALVOR_ASSIGN_OR_RETURN(
             std::vector<history::Entry> entries,
             log->ListFilteredByCollectionVisible("", "", "", args.String("collection_id"), {}, {},
                                                  limit <= 0 ? 20 : IntLimit(limit), 0, filter));
         return listView(*log, entries, ViewOptionsOf(args));
       }});
}

void registerCollectionSearchTools(Server& server, const ToolContext& ctx) {
  history::Log* log = ctx.log;
  config::Manager* manager = ctx.manager;
  // One handler serves both search tools, which differ only in name and description.
  ToolHandler search = [log, manager](const Args& args) -> base::Result<Value> {
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(manager));
    const std::int64_t given = args.Int("limit");
    const int limit = given <= 0 ? 20 : IntLimit(given);
    const std::string query = args.String("query");
    const std::string collection_id = args.String("collection_id");
    std::vector<history::Entry> entries;
    // A collection_id that is empty or only spaces searches all visible history; any other value
    // is passed on untrimmed.
    if (!base::TrimSpace(collection_id).empty()) {
      TALVOR_ASSIGN_OR_RETURN(entries, log->ListFilteredByCollectionVisible(
                                           query, "", "", collection_id, {}, {}, limit, 0, filter));
    } else {
      TALVOR_ASSIGN_OR_RETURN(entries,
                              log->ListFilteredVisible(query, "", "", {}, {}, limit, 0, filter));
    }
    return listView(*log, entries, ViewOptionsOf(args));
  };
  // Called once per tool so that each registration gets its own argument Record.
  auto args = [] {
    std::vector<Field> fields = {String("query", "full-text search query"),
                                 String("collection_id", "optional collection id"),
                                 Integer("limit", "number of items to return (default 20)")};
    AppendViewArgs(fields);
    return Record("", std::move(fields));
  };
  server.AddTool({"search_collections",
                  "Search history items, optionally restricted to one collection.", args(),
                  std::nullopt, search});
  server.AddTool({"search_collection_items",
                  "Search history items inside one collection, or all history when collection_id "
                  "is omitted.",
                  args(), std::nullopt, search});
}

// The published order of the tools follows the order of these calls.
void registerCollectionTools(Server& server, const ToolContext& ctx) {
  registerCollectionCoreTools(server, ctx);
  registerInboxReviewTool(server, ctx);
  registerCollectionSearchTools(server, ctx);
  registerRelatedTools(server, ctx);
  registerSemanticTools(server, ctx);
  registerRuleTools(server, ctx);
}

}  // namespace talvor::mcp
