#pragma once

// reprocess_transcript: a stored entry run through the text pipeline again with the mode, rules
// and clean-up chosen per call, stored as a new entry; the original is never changed.

#include "mcp/tool_context.h"

namespace talvor::mcp {

class Server;

void registerReprocessTool(Server& server, const ToolContext& ctx);

}  // namespace talvor::mcp
