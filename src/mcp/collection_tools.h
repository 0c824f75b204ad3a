#pragma once

// The collection, membership, search, related-history, semantic-index and rule tools. Every read
// goes through the history's privacy-filtered operations with a filter built for the call; every
// collection that reaches the client is a visible one with visible counts.

#include "mcp/tool_context.h"

namespace talvor::mcp {

class Server;

// All of them, in the published order.
void registerCollectionTools(Server& server, const ToolContext& ctx);

// The groups, in that order.
void registerCollectionCoreTools(Server& server, const ToolContext& ctx);
void registerInboxReviewTool(Server& server, const ToolContext& ctx);
void registerCollectionSearchTools(Server& server, const ToolContext& ctx);
void registerRelatedTools(Server& server, const ToolContext& ctx);
void registerSemanticTools(Server& server, const ToolContext& ctx);
void registerRuleTools(Server& server, const ToolContext& ctx);

}  // namespace talvor::mcp
