#pragma once

// The mode views MCP clients see and the four mode tools. Private modes are left out of every
// list and cannot be fetched; the configuration is re-read before each look.

#include <string>
#include <string_view>
#include <vector>

#include "mcp/schema.h"
#include "mode/mode.h"

namespace talvor::config {
class Manager;
}

namespace talvor::mcp {

class Server;

struct mcpMode {
  std::string id;
  std::string name;
  std::string language;
  bool translate = false;
  bool llm_enabled = false;
  std::string prompt;
  std::string prompt_source;  // "mode" or "default"
};

// Descriptors of the mode results and of `modeArgs`.
Field MCPModeRecord();
Field ModeListRecord();
Field ModeArgsRecord();

// The view of one mode: its own prompt, else the default prompt.
mcpMode ToMCPMode(const mode::Mode& m, std::string_view default_prompt, bool llm_enabled);
Value ToJSON(const mcpMode& m);

// The effective modes after re-reading config.yaml; none without a manager. Private modes are
// included: callers leave them out.
std::vector<mode::Mode> mcpModes(config::Manager* manager);

// Whether a current mode is private and has this id or name (trimmed; empty ones match
// nothing), letters compared without regard to case.
bool mcpModeIsPrivate(config::Manager* manager, std::string_view id, std::string_view name);

// The mode `name` names among the non-private modes: an exact id or name in list order, else
// the first name equal under case folding; nullptr when none.
const mode::Mode* FindVisibleMode(const std::vector<mode::Mode>& modes, std::string_view name);

// list_modes, get_transcript_modes, get_mode and get_mode_prompt. llm_enabled is worked out
// once, here.
void registerModeTools(Server& server, config::Manager& manager, std::string default_prompt);

}  // namespace talvor::mcp
