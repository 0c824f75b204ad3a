#pragma once

// `talvor mcp`: the MCP server over standard input and output.

#include <span>
#include <string>

#include "mcp/llm_setup.h"

namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}

namespace talvor::mcp {

class Server;

// What every tool registration is given.
struct ToolContext {
  config::Manager* manager = nullptr;
  history::Log* log = nullptr;
  std::string default_prompt;
  std::string llm_provider;  // empty without an LLM
  std::string llm_model;
};

// Registers every tool, in the published order.
void registerTools(Server& server, const ToolContext& ctx);

// The words after `mcp`. Returns the process's exit status: 0 after the client went away or
// the server shut itself down, 1 after a failure to start.
int Start(std::span<const std::string> args);

}  // namespace talvor::mcp
