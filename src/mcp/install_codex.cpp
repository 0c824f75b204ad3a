// The Codex client: a `[mcp_servers.talvor]` table in config.toml, edited line by line so the
// rest of the file keeps its comments and layout.

#include <cstdio>
#include <string>
#include <vector>

#include "base/oserror.h"
#include "base/strings.h"
#include "mcp/install.h"
#include "mcp/install_file.h"
#include "mcp/install_toml.h"
#include "store/read_file.h"

namespace talvor::mcp {
namespace {

// Only space and tab count as blanks here, so a carriage return stays part of the text.
constexpr std::string_view kBlanks = " \t";

// An empty or all-blank input gives an empty view; otherwise the view runs from the first to the
// last non-blank character.
std::string_view TrimBlanks(std::string_view s) {
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

struct Header {
  std::string_view key;  // between the brackets, as written
  bool array = false;    // [[…]]
};

// A table header line, `[key]` or `[[key]]`, optionally followed by blanks and a comment.
// Brackets inside quoted key parts do not end the header.
std::optional<Header> ParseHeader(std::string_view line) {
  std::string_view t = base::TrimSpace(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  Header h;
  std::size_t i = 1;
  // A second opening bracket makes it an array-of-tables header, whose key then starts after both
  // brackets.
  if (t.size() > 1 && t[1] == '[') {
    h.array = true;
    i = 2;
  }
  const std::size_t start = i;
  char quote = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (quote) {
      // Only basic strings ("…") have escapes, so an escaped character such as \" is skipped and
      // cannot close the quote; literal strings ('…') end at their next quote.
      if (quote == '"' && c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ']') {
      break;
    }
  }
  // Running off the end means no closing bracket came outside quotes, so the line is not a header.
  if (i >= t.size()) return std::nullopt;
  h.key = t.substr(start, i - start);
  ++i;
  if (h.array) {
    if (i >= t.size() || t[i] != ']') return std::nullopt;
    ++i;
  }
  std::string_view rest = TrimBlanks(t.substr(i));
  // Anything but a comment after the brackets, as in "[a] = 1", means the line is not a table
  // header.
  if (!rest.empty() && rest[0] != '#') return std::nullopt;
  return h;
}

// The parts of a dotted key; a quoted part without escapes counts as its bare text.
std::vector<std::string> KeyParts(std::string_view key) {
  std::vector<std::string> parts;
  std::string cur;
  char quote = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        cur += c;
      }
    } else if (c == '"' || c == '\'') {
      // For ` mcp_servers . "talvor" ` this gives "mcp_servers", trimmed at the dot, and "talvor":
      // the blank before the quote is trimmed away here and the one after it is dropped because
      // the part is quoted.
      cur = std::string(TrimBlanks(cur));
      quote = c;
      quoted = true;
    } else if (c == '.') {
      parts.push_back(quoted ? cur : std::string(TrimBlanks(cur)));
      cur.clear();
      quoted = false;
    } else if (c == ' ' || c == '\t') {
      // Blanks inside a bare part are kept until the part is trimmed at its end; after a quoted
      // part they are dropped.
      if (!quoted) cur += c;
    } else {
      cur += c;
    }
  }
  parts.push_back(quoted ? cur : std::string(TrimBlanks(cur)));
  return parts;
}

bool IsTalvorHeader(std::string_view line) {
  std::optional<Header> h = ParseHeader(line);
  // Array tables and keys with escapes, which KeyParts does not decode, are never taken for the
  // talvor table.
  if (!h || h->array || h->key.find('\\') != std::string_view::npos) return false;
  std::vector<std::string> parts = KeyParts(h->key);
  return parts.size() == 2 && parts[0] == "mcp_servers" && parts[1] == "talvor";
}

std::vector<std::string> EntryArgs(const base::json::Value& entry) {
  std::vector<std::string> args;
  // A missing or non-array "args" gives no arguments, and elements that are not strings are
  // skipped.
  if (auto it = entry.find("args"); it != entry.end() && it->is_array()) {
    for (const base::json::Value& a : *it) {
      if (a.is_string()) args.push_back(a.get<std::string>());
    }
  }
  return args;
}

}  // namespace

std::string tomlQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (const char ch : s) {
    // Unsigned, so bytes of multi-byte UTF-8 characters (0x80 and above) are copied as they are
    // and never taken for control characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

base::Result<std::string> codexTOMLBlock(std::string_view command,
                                         std::span<const std::string> args) {
  // Checked before any text is built, so invalid input yields an error and no block.
  TALVOR_RETURN_IF_ERROR(checkEntryUTF8(command, args));
  std::string block = "[mcp_servers.talvor]\ncommand = " + tomlQuote(command) + "\n";
  // With no arguments the args line is left out altogether.
  if (!args.empty()) {
    block += "args = [";
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) block += ", ";
      block += tomlQuote(args[i]);
    }
    block += "]\n";
  }
  return block;
}

std::string replaceCodexBlock(std::string_view content, std::string_view block) {
  // Lines are split on "\n" only, so CRLF lines keep their "\r" and are written back with it.
  std::vector<std::string_view> lines = base::Split(content, "\n");
  std::size_t header = lines.size();
  // Only the first talvor header found is replaced.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsTalvorHeader(lines[i])) {
      header = i;
      break;
    }
  }
  // No talvor table: trailing line feeds are dropped and one blank line separates the content from
  // the appended block, e.g. "model = \"o3\"\n\n\n" becomes "model =
  // \"o3\"\n\n[mcp_servers.talvor]…"; empty or line-feed-only content gives the block alone.
  if (header == lines.size()) {
    std::string_view kept = base::TrimRight(content, "\n");
    if (kept.empty()) return std::string(block);
    return std::string(kept) + "\n\n" + std::string(block);
  }
  std::size_t end = lines.size();
  for (std::size_t j = header + 1; j < lines.size(); ++j) {
    // The table ends at the next header of any kind, so a sub-table such as
    // [mcp_servers.talvor.env] and every later table are kept, while the old keys in between are
    // dropped.
    if (ParseHeader(lines[j])) {
      end = j;
      break;
    }
  }
  std::vector<std::string_view> out(lines.begin(), lines.begin() + header);
  for (std::string_view l : base::Split(base::TrimRight(block, "\n"), "\n")) out.push_back(l);
  out.insert(out.end(), lines.begin() + end, lines.end());
  std::string joined = base::Join(out, "\n");
  // Trailing line feeds collapse into one, which keeps a second run byte-identical to the first.
  joined.resize(base::TrimRight(joined, "\n").size());
  joined += '\n';
  return joined;
}

base::Error installCodexTOML(std::string_view path_view, const base::json::Value& entry) {
  const std::string path(path_view);
  // A missing command becomes the empty string.
  const std::string command = entry.value("command", "");
  const std::vector<std::string> args = EntryArgs(entry);
  TALVOR_ASSIGN_OR_RETURN(std::string block, codexTOMLBlock(command, args));

  base::Result<std::string> data = store::ReadFile(path);
  // Only a missing file counts as empty; any other read error, such as the path being a directory,
  // is returned with nothing written.
  if (!data.ok() && !base::IsNotExist(data.error())) return data.error();
  std::string result;
  // A missing or empty file gets the block alone, without being parsed.
  if (!data.ok() || data->empty()) {
    result = std::move(block);
  } else {
    // Content the TOML parser refuses is returned as an error before any edit, so the file keeps
    // its bytes.
    if (base::Error err = tomlParseError(*data)) {
      return base::Errorf("parse TOML config {}: {}", path, err);
    }
    result = replaceCodexBlock(*data, block);
  }
  // The line edit knows TOML only roughly; what it wrote must read back as the entry.
  if (base::Error err = checkCodexEntry(result, command, args)) {
    return base::Errorf("update TOML config {}: {}", path, err);
  }
  // Only text that passed the read-back check reaches the disk.
  return writeConfigFile(path, result);
}

}  // namespace talvor::mcp
