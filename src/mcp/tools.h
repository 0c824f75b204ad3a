#pragma once

// The tool registry: every tool with its descriptors and handler, in registration order, and the
// packaging of a call: argument check, decoding, result or handler error, output check.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "mcp/schema.h"

namespace talvor::mcp {

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RPCError {
  int code = 0;
  std::string message;
};

using ToolHandler = std::function<base::Result<Value>(const Args& args)>;

struct Tool {
  std::string name;
  std::string description;
  Field input;                  // a record; Record("", {}) for a tool without arguments
  std::optional<Field> output;  // fixed results publish and check their schema
  ToolHandler handler;
};

// A record without fields: the arguments of a tool that takes none.
Field NoArguments();

// What a call answers: a tools/call result, or a protocol error.
struct CallOutcome {
  std::optional<Value> result;
  std::optional<RPCError> error;
};

class ToolRegistry {
 public:
  // A second tool of the same name replaces the first in its place.
  void Add(Tool tool);

  // The tools/list result: {"tools":[...]} in registration order.
  Value List() const;
  // The tools/call of `params` ({"name":..., "arguments":{...}}).
  CallOutcome Call(const Value& params) const;

  const std::vector<Tool>& tools() const { return tools_; }

 private:
  std::vector<Tool> tools_;
};

}  // namespace talvor::mcp
