#pragma once

// Checks of Codex TOML text with a real TOML parser. Kept apart so the parser's heavy header
// is compiled once.

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvor::mcp {

// Nil when `text` is a TOML document; else the parser's message with line and column.
base::Error tomlParseError(std::string_view text);

// Nil when `text` parses and its `mcp_servers.talvor` table holds exactly this command and
// these arguments (no `args` key when there are none).
base::Error checkCodexEntry(std::string_view text, std::string_view command,
                            std::span<const std::string> args);

}  // namespace talvor::mcp
