/*
 * Implements the tool registry. Tools live in a vector in registration order, and a tool added
 * under an existing name takes that tool's place. List turns each tool's descriptors into the
 * tools/list result. Call runs one tools/call: malformed params, an unknown tool or arguments that
 * fail the input schema give a protocol error before the handler runs. A handler error becomes an
 * ordinary result flagged isError, while output that fails its declared schema or cannot be
 * serialised is an internal error.
 */
#include "mcp/tools.h"

#include <utility>

#include "base/json.h"
#include "base/quote.h"

namespace talvor::mcp {

namespace {

// Wraps a string as the one-element content array of a tools/call result.
Value TextContent(std::string text) {
  Value item = Value::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  return Value::array({std::move(item)});
}

// Builds an outcome with only `error` set, and `result` left empty.
CallOutcome Fail(int code, std::string message) {
  CallOutcome out;
  out.error = RPCError{code, std::move(message)};
  return out;
}

}  // namespace

Field NoArguments() { return Record("", {}); }

// A linear search by name. Replacing in place keeps the tool's original position in the listing.
void ToolRegistry::Add(Tool tool) {
  for (Tool& t : tools_) {
    if (t.name == tool.name) {
      t = std::move(tool);
      return;
    }
  }
  tools_.push_back(std::move(tool));
}

Value ToolRegistry::List() const {
  Value list = Value::array();
  for (const Tool& t : tools_) {
    Value item = Value::object();
    item["name"] = t.name;
    item["description"] = t.description;
    item["inputSchema"] = SchemaOf(t.input, Direction::kInput);
    // Only tools that declare an output descriptor publish an outputSchema.
    if (t.output) item["outputSchema"] = SchemaOf(*t.output, Direction::kOutput);
    list.push_back(std::move(item));
  }
  Value result = Value::object();
  result["tools"] = std::move(list);
  return result;
}

CallOutcome ToolRegistry::Call(const Value& params) const {
  if (!params.is_object()) return Fail(kInvalidParams, "invalid params: want an object");
  auto name_it = params.find("name");
  if (name_it == params.end() || !name_it->is_string()) {
    return Fail(kInvalidParams, "invalid params: missing tool name");
  }
  // get_ref reads the name without copying it out of params.
  const std::string& name = name_it->get_ref<const std::string&>();
  const Tool* tool = nullptr;
  for (const Tool& t : tools_) {
    if (t.name == name) {
      tool = &t;
      break;
    }
  }
  if (!tool) return Fail(kInvalidParams, "unknown tool " + base::Quote(name));

  // Missing arguments count as an empty object.
  Value arguments = Value::object();
  // An explicit null counts the same as an absent member, so validation then reports the record's
  // missing properties.
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    arguments = *it;
  }
  if (base::Error err = Validate(tool->input, arguments, Direction::kInput)) {
    return Fail(kInvalidParams, "invalid params: validating \"arguments\": " + err.message());
  }

  // The handler sees only decoded arguments, and only after they passed validation.
  base::Result<Value> got = tool->handler(Args(Decode(tool->input, arguments)));
  CallOutcome out;
  Value result = Value::object();
  // A handler failure is not a protocol error: the client receives a normal result whose text is
  // the error message, flagged isError.
  if (!got.ok()) {
    result["content"] = TextContent(got.error().message());
    result["isError"] = true;
    out.result = std::move(result);
    return out;
  }
  Value structured = std::move(got).value();
  if (tool->output) {
    // Encoding runs before validation, so empty OmitEmpty fields are dropped first. For example,
    // "model_used":"" disappears instead of being checked.
    structured = Encode(*tool->output, std::move(structured));
    if (base::Error err = Validate(*tool->output, structured, Direction::kOutput)) {
      return Fail(kInternalError, "validating tool output: " + err.message());
    }
  }
  // The text content is the JSON of the same structured value, so the two always carry the same
  // data.
  base::Result<std::string> text = base::json::Marshal(structured);
  if (!text.ok()) return Fail(kInternalError, "encoding tool output: " + text.error().message());
  result["content"] = TextContent(std::move(text).value());
  result["structuredContent"] = std::move(structured);
  out.result = std::move(result);
  return out;
}

}  // namespace talvor::mcp
