// The JSON clients: the server entry under `mcpServers.talvor`, every other member kept.

#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "mcp/install.h"
#include "mcp/install_file.h"
#include "store/read_file.h"

namespace talvor::mcp {
namespace {

using base::json::Value;

// Only reached for parsed values that are neither objects nor null, so any remaining kind is
// reported as "number".
std::string_view KindOf(const Value& v) {
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  return "number";
}

// Go writes decoded objects as maps: keys sorted at every level.
void SortAllKeys(Value& v) {
  if (v.is_object()) {
    base::json::SortKeys(v);
    for (auto& [key, member] : v.items()) SortAllKeys(member);
  } else if (v.is_array()) {
    for (Value& item : v) SortAllKeys(item);
  }
}

}  // namespace

// The command is checked first, then each argument in order; the first invalid one is reported,
// quoted so its bad bytes show as escapes.
base::Error checkEntryUTF8(std::string_view command, std::span<const std::string> args) {
  if (!base::ValidUTF8(command)) {
    return base::NewError("executable path " + base::Quote(command) + " is not valid UTF-8");
  }
  for (const std::string& a : args) {
    if (!base::ValidUTF8(a)) {
      return base::NewError("argument " + base::Quote(a) + " is not valid UTF-8");
    }
  }
  return {};
}

base::Error installJSONConfig(std::string_view path_view, const Value& entry) {
  const std::string path(path_view);
  std::vector<std::string> args;
  // Only string elements are collected, the same ones the Codex path writes.
  if (entry.contains("args") && entry["args"].is_array()) {
    for (const Value& a : entry["args"]) {
      if (a.is_string()) args.push_back(a.get<std::string>());
    }
  }
  const std::string command = entry.value("command", "");
  TALVOR_RETURN_IF_ERROR(checkEntryUTF8(command, args));

  Value doc = Value::object();
  base::Result<std::string> data = store::ReadFile(path);
  if (!data.ok()) {
    // Only a missing file is empty: one that cannot be read is not overwritten unseen.
    if (!base::IsNotExist(data.error())) return data.error();
  } else if (!base::TrimSpace(*data).empty()) {
    // A file holding only whitespace is treated like a missing one and starts from an empty
    // object.
    base::Result<Value> parsed = base::json::Parse(*data);
    if (!parsed.ok()) return base::Errorf("parse JSON config {}: {}", path, parsed.error());
    // A top-level null also starts from an empty object; an array, string, bool or number is
    // refused and the file stays unchanged.
    if (parsed->is_object()) {
      doc = std::move(parsed).value();
    } else if (!parsed->is_null()) {
      return base::Errorf("parse JSON config {}: {}", path,
                          base::NewError("json: cannot unmarshal " + std::string(KindOf(*parsed)) +
                                         " into Go value of type map[string]interface {}"));
    }
  }

  Value servers = Value::object();
  // An `mcpServers` that is missing or not an object is replaced by one holding only talvor.
  if (auto it = doc.find("mcpServers"); it != doc.end() && it->is_object()) {
    servers = std::move(*it);
  }
  // An old talvor entry is overwritten whole, while the other servers stay.
  servers["talvor"] = entry;
  doc["mcpServers"] = std::move(servers);
  // Sorting at every level makes the output key order independent of the order the file had.
  SortAllKeys(doc);

  TALVOR_ASSIGN_OR_RETURN(std::string text, base::json::MarshalIndentLine(doc, "", "  "));
  return writeConfigFile(path, text);
}

}  // namespace talvor::mcp
