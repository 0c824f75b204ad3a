/*
 * Provides the MCP mode tools. mcpModes reloads the configuration and returns every mode.
 * FindVisibleMode and mcpModeIsPrivate search that list while skipping or picking out private
 * modes. ToMCPMode and ToJSON turn a mode into the JSON object the result descriptors declare.
 * registerModeTools puts the manager, default prompt and an llm_enabled flag into one shared
 * context used by the list and get handlers. It registers each handler under two tool names.
 */
#include "mcp/mode_tools.h"

#include <memory>
#include <utility>

#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "mcp/llm_setup.h"
#include "mcp/server.h"

namespace talvor::mcp {

// The field names must match the keys ToJSON writes, since this descriptor declares the shape of a
// single mode result.
Field MCPModeRecord() {
  return Record("", {String("id"), String("name"), String("language"), Boolean("translate"),
                     Boolean("llm_enabled"), String("prompt"), String("prompt_source")});
}

// The list result holds an array of mode records plus their count.
Field ModeListRecord() {
  Field item = MCPModeRecord();
  return Record("", {Array("modes", std::move(item)), Integer("count")});
}

Field ModeArgsRecord() { return Record("", {String("name", "mode id or name")}); }

// A mode with its own prompt gets prompt_source "mode". An empty prompt takes the default and
// "default": a mode with prompt "Keep it private." reports "mode".
mcpMode ToMCPMode(const mode::Mode& m, std::string_view default_prompt, bool llm_enabled) {
  mcpMode v;
  v.id = m.id;
  v.name = m.name;
  v.language = m.language;
  v.translate = m.translate;
  v.llm_enabled = llm_enabled;
  if (!m.prompt.empty()) {
    v.prompt = m.prompt;
    v.prompt_source = "mode";
  } else {
    v.prompt = std::string(default_prompt);
    v.prompt_source = "default";
  }
  return v;
}

Value ToJSON(const mcpMode& m) {
  Value v = Value::object();
  v["id"] = m.id;
  v["name"] = m.name;
  v["language"] = m.language;
  v["translate"] = m.translate;
  v["llm_enabled"] = m.llm_enabled;
  v["prompt"] = m.prompt;
  v["prompt_source"] = m.prompt_source;
  return v;
}

// ReloadNow comes before Modes, so a config file edited between two tool calls is seen by the
// second.
std::vector<mode::Mode> mcpModes(config::Manager* manager) {
  if (!manager) return {};
  manager->ReloadNow();
  return manager->Modes();
}

// Both inputs are trimmed, and a blank one never matches. With both given, a match on either one
// counts.
bool mcpModeIsPrivate(config::Manager* manager, std::string_view id, std::string_view name) {
  id = base::TrimSpace(id);
  name = base::TrimSpace(name);
  for (const mode::Mode& m : mcpModes(manager)) {
    if (!m.is_private) continue;
    if ((!id.empty() && base::EqualFold(m.id, id)) ||
        (!name.empty() && base::EqualFold(m.name, name))) {
      return true;
    }
  }
  return false;
}

// There are two passes. The first looks for an exact id or name. The second looks only at names
// under case folding, so "email" matches the id "email" before the folded name "Email" of an
// earlier mode. The input is not trimmed, and the pointer refers into `modes`.
const mode::Mode* FindVisibleMode(const std::vector<mode::Mode>& modes, std::string_view name) {
  for (const mode::Mode& m : modes) {
    if (!m.is_private && (m.id == name || m.name == name)) return &m;
  }
  for (const mode::Mode& m : modes) {
    if (!m.is_private && base::EqualFold(m.name, name)) return &m;
  }
  return nullptr;
}

// llm_enabled is worked out once, at registration, so later config edits change the listed modes
// but not that flag.
void registerModeTools(Server& server, config::Manager& manager, std::string default_prompt) {
  struct Context {
    config::Manager* manager;
    std::string default_prompt;
    bool llm_enabled;
  };
  auto ctx = std::make_shared<const Context>(
      Context{&manager, std::move(default_prompt), configHasLLM(manager)});

  // Private modes are skipped before counting, so `count` is the number of visible modes.
  ToolHandler list = [ctx](const Args&) -> base::Result<Value> {
    Value modes = Value::array();
    for (const mode::Mode& m : mcpModes(ctx->manager)) {
      if (m.is_private) continue;
      modes.push_back(ToJSON(ToMCPMode(m, ctx->default_prompt, ctx->llm_enabled)));
    }
    const std::size_t count = modes.size();
    Value out = Value::object();
    out["modes"] = std::move(modes);
    out["count"] = count;
    return out;
  };
  // `modes` is a local that outlives the use of `m`, which points into it.
  ToolHandler get = [ctx](const Args& args) -> base::Result<Value> {
    const std::string name = args.String("name");
    const std::vector<mode::Mode> modes = mcpModes(ctx->manager);
    const mode::Mode* m = FindVisibleMode(modes, name);
    if (!m) return base::Errorf("mode {} not found", base::Quote(name));
    return ToJSON(ToMCPMode(*m, ctx->default_prompt, ctx->llm_enabled));
  };

  const std::string list_text =
      "Return all currently available modes, including ids, names, and effective prompts.";
  const std::string modes_text =
      "Return all currently available modes, including their effective prompts.";
  const std::string get_text =
      "Return the current effective prompt and metadata for a named mode.";
  // list_modes and get_transcript_modes share one handler, and get_mode and get_mode_prompt share
  // the other, so each pair returns the same results.
  server.AddTool({"list_modes", list_text, NoArguments(), ModeListRecord(), list});
  server.AddTool({"get_transcript_modes", modes_text, NoArguments(), ModeListRecord(), list});
  server.AddTool({"get_mode", get_text, ModeArgsRecord(), MCPModeRecord(), get});
  server.AddTool({"get_mode_prompt", get_text, ModeArgsRecord(), MCPModeRecord(), get});
}

}  // namespace talvor::mcp
