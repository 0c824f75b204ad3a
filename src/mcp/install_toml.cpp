/*
 * Wraps the toml++ parser so callers get base::Error values instead of exceptions. It also checks
 * that Codex TOML text holds exactly the expected talvor server entry. Both exported functions go
 * through Parse, which keeps the parser's message with its line and column.
 */
#include "mcp/install_toml.h"

#include <fmt/format.h>

#include <toml++/toml.h>

namespace talvor::mcp {
namespace {

struct Parsed {
  toml::table table;
  base::Error err;
};

// Parse failures arrive as toml::parse_error; when one is caught the table stays empty and only
// err is set.
Parsed Parse(std::string_view text) {
  Parsed p;
  try {
    p.table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    p.err = base::NewError(fmt::format("{} (line {}, column {})", e.description(),
                                       e.source().begin.line, e.source().begin.column));
  }
  return p;
}

}  // namespace

base::Error tomlParseError(std::string_view text) { return Parse(text).err; }

base::Error checkCodexEntry(std::string_view text, std::string_view command,
                            std::span<const std::string> args) {
  Parsed p = Parse(text);
  if (p.err) return p.err;
  // Indexing through absent keys gives an empty view, so later lookups on entry just yield no
  // value instead of failing.
  const auto entry = p.table["mcp_servers"]["talvor"];
  const auto missing = [] {
    return base::NewError("the result does not hold the talvor server entry");
  };
  std::optional<std::string> got = entry["command"].value<std::string>();
  if (!got || *got != command) return missing();
  const toml::node* node = entry["args"].node();
  // With no expected arguments the args key must be absent; an empty array is rejected.
  if (args.empty()) return node == nullptr ? base::Error() : missing();
  const toml::array* list = node ? node->as_array() : nullptr;
  if (!list || list->size() != args.size()) return missing();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::optional<std::string> a = (*list)[i].value<std::string>();
    if (!a || *a != args[i]) return missing();
  }
  return {};
}

}  // namespace talvor::mcp
