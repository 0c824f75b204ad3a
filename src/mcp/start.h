#pragma once

// `talvor mcp`: the MCP server over standard input and output.

#include <span>
#include <string>

#include "mcp/tool_context.h"

namespace talvor::mcp {

class Server;

// Registers every tool, in the published order.
void registerTools(Server& server, const ToolContext& ctx);

// The words after `mcp`. Returns the process's exit status: 0 after the client went away or
// the server shut itself down, 1 after a failure to start.
int Start(std::span<const std::string> args);

}  // namespace talvor::mcp
