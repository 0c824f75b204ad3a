// review_inbox: the local proposals of the visible inbox items, and on request the LLM's,
// made over visible entries and collections only. Read-only.

#include <utility>
#include <vector>

#include "history/inbox_review.h"
#include "history/log.h"
#include "inboxreview/inboxreview.h"
#include "mcp/collection_common.h"
#include "mcp/collection_records.h"
#include "mcp/collection_tools.h"
#include "mcp/entry_views.h"
#include "mcp/server.h"

namespace talvor::mcp {

// Registers the read-only "review_inbox" tool. Its handler loads the privacy-filtered inbox items
// with their local collection suggestions. When asked, it also merges LLM suggestions matched by
// entry id. It then resolves each suggested collection against the visible collections and returns
// the items, their count and the AI status as one JSON object.
void registerInboxReviewTool(Server& server, const ToolContext& ctx) {
  ToolHandler review = [ctx](const Args& args) -> base::Result<Value> {
    history::Log& log = *ctx.log;
    // The same privacy filter drives both the item list and the collection list, so suggestions
    // are resolved only against collections the caller may see.
    TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(ctx.manager));
    TALVOR_ASSIGN_OR_RETURN(std::vector<history::InboxReviewItem> items,
                            log.ReviewInboxVisible(IntLimit(args.Int("limit")), filter));
    TALVOR_ASSIGN_OR_RETURN(std::vector<history::Collection> visible,
                            log.ListCollectionsVisible(filter));
    VisibleCollections by_id;
    // Lookup of visible collections by id for the embedding step below; emplace keeps the first
    // collection if an id repeats.
    for (const history::Collection& c : visible) by_id.emplace(c.id, c);
    // Stays default-constructed when include_ai is false, yet is still reported under "ai".
    history::InboxReviewAIStatus status;
    if (args.Bool("include_ai")) {
      inboxreview::AIReview ai = inboxreview::GenerateAISuggestionsWithCollections(
          llm::GeneratorOf(ctx.processor.get()), ctx.llm_provider, ctx.llm_model, items, visible);
      status = std::move(ai.status);
      for (history::InboxReviewItem& item : items) {
        // Items with no entry in ai.suggestions keep their existing ai_suggestions unchanged.
        auto found = ai.suggestions.find(item.entry.id);
        if (found != ai.suggestions.end()) item.ai_suggestions = std::move(found->second);
      }
    }
    Value list = Value::array();
    for (history::InboxReviewItem& item : items) {
      // Local and AI suggestions go through the same embedding, so both kinds resolve their
      // collection against by_id.
      for (auto* suggestions : {&item.local_suggestions, &item.ai_suggestions}) {
        for (history::InboxReviewSuggestion& s : *suggestions) {
          if (s.collection) EmbedVisible(by_id, *s.collection);
        }
      }
      list.push_back(history::ToJSON(item));
    }
    Value out = Value::object();
    out["items"] = std::move(list);
    // Counts the items actually returned after the limit, not the whole inbox.
    out["count"] = items.size();
    out["ai"] = history::ToJSON(status);
    return out;
  };
  server.AddTool(
      {"review_inbox",
       "Review Inbox items with local collection suggestions and optional explicit AI "
       "suggestions. Read-only; use add_items_to_collection to apply.",
       Record("", {Integer("limit", "number of Inbox items to review (default 10, max 25)"),
                   Boolean("include_ai",
                           "include optional LLM suggestions when a provider is configured")}),
       HandlerBuiltObject(), std::move(review)});
}

}  // namespace talvor::mcp
