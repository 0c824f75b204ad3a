/*
 * Splits a migration file's text into its up and down statement lists, and reads a migration's
 * version from its file name. ParseSQL walks the text line by line. Marker lines switch the
 * section or open and close a statement block. Other lines collect in a buffer, which moves into
 * the current section when a line ends in ";" outside a block, or when a block ends. Every error
 * names the 1-based line it was found on, except the two end-of-text errors, which are reported
 * without one. VersionFromFileName does not depend on the parser.
 */
#include "dbmigrate/parse.h"

#include <charconv>

#include "base/quote.h"
#include "base/strings.h"

namespace talvor::dbmigrate {
namespace {

// The prefix ends in a space, so a bare "-- +dbmigrate" line is an ordinary comment and is never
// taken as a marker.
constexpr std::string_view kMarkerPrefix = "-- +dbmigrate ";

// True when every line is blank or starts with "--", and true for empty text. A buffer that passes
// this test is thrown away rather than kept as a statement.
bool OnlyComments(std::string_view text) {
  for (std::string_view line : base::Split(text, "\n")) {
    line = base::TrimSpace(line);
    if (!line.empty() && !base::HasPrefix(line, "--")) return false;
  }
  return true;
}

}  // namespace

base::Result<ParsedSQL> ParseSQL(std::string_view text) {
  enum class Section { kNone, kUp, kDown };
  ParsedSQL out;
  Section section = Section::kNone;
  bool seen_up = false, seen_down = false, in_block = false;
  std::string buf;
  int line_no = 0;
  int block_start = 0;

  // Only reached once a section is set: lines before any marker are rejected, and StatementBegin
  // needs a section. So kNone never falls through to down.
  auto current = [&]() -> std::vector<std::string>& {
    return section == Section::kUp ? out.up : out.down;
  };
  auto flush = [&] {
    std::string_view stmt = base::TrimSpace(buf);
    // Only the whole statement is trimmed; a block that holds nothing but comments adds no
    // statement.
    if (!OnlyComments(stmt)) current().emplace_back(stmt);
    buf.clear();
  };

  for (std::string_view line : base::Split(text, "\n")) {
    ++line_no;
    // With a CRLF file the trimmed line still ends in ";", and no "\r" reaches the stored
    // statement.
    line = base::TrimSuffix(line, "\r");
    std::string_view trimmed = base::TrimSpace(line);

    if (base::HasPrefix(trimmed, kMarkerPrefix)) {
      std::string_view word = base::TrimSpace(trimmed.substr(kMarkerPrefix.size()));
      if (word == "Up" || word == "Down") {
        if (in_block) return base::Errorf("line {}: {} inside a statement block", line_no, word);
        // Comment lines waiting in the buffer are allowed and dropped. Any other text means the
        // previous statement had no closing ";".
        if (!OnlyComments(buf)) {
          return base::Errorf("line {}: unfinished statement before {} (missing \";\")", line_no,
                              word);
        }
        buf.clear();
        bool& seen = word == "Up" ? seen_up : seen_down;
        if (seen) return base::Errorf("line {}: second {} section", line_no, word);
        seen = true;
        // Up and Down may come in either order; a missing Up is only caught after the last line.
        section = word == "Up" ? Section::kUp : Section::kDown;
      } else if (word == "StatementBegin") {
        if (section == Section::kNone) {
          return base::Errorf("line {}: StatementBegin outside the Up and Down sections", line_no);
        }
        if (in_block) return base::Errorf("line {}: nested StatementBegin", line_no);
        if (!OnlyComments(buf)) {
          return base::Errorf("line {}: unfinished statement before StatementBegin", line_no);
        }
        buf.clear();
        in_block = true;
        // Kept so that an unclosed block is reported at its StatementBegin line, not at the end of
        // the text.
        block_start = line_no;
      } else if (word == "StatementEnd") {
        if (!in_block) return base::Errorf("line {}: StatementEnd without StatementBegin", line_no);
        in_block = false;
        // The block is stored whole, whether or not its last line ends in ";".
        flush();
      } else {
        return base::Errorf("line {}: unknown marker {}", line_no, base::Quote(word));
      }
      continue;
    }

    if (section == Section::kNone) {
      if (trimmed.empty() || base::HasPrefix(trimmed, "--")) continue;
      return base::Errorf("line {}: statement before the Up marker", line_no);
    }
    // The untrimmed line is appended, so indentation inside a statement is kept.
    buf.append(line).push_back('\n');
    // A ";" closes a statement only at the end of a non-comment line. "-- a; b" closes nothing,
    // and "SELECT 1; SELECT 2;" on one line stays a single statement.
    if (!in_block && base::HasSuffix(trimmed, ";") && !base::HasPrefix(trimmed, "--")) flush();
  }
  if (in_block) return base::Errorf("line {}: StatementBegin without StatementEnd", block_start);
  if (!OnlyComments(buf)) return base::NewError("unfinished statement at the end (missing \";\")");
  if (!seen_up) return base::NewError("no Up marker");
  return out;
}

// from_chars parses the text before the first "_". Leading zeros are accepted ("000003" gives 3).
// A "-" sign parses but then fails v < 1. Overflow sets ec, and trailing letters leave ptr short
// of end. The ".sql" check applies to the whole name.
base::Result<std::int64_t> VersionFromFileName(std::string_view name) {
  auto cut = base::Cut(name, "_");
  std::int64_t v = 0;
  const char* end = cut.before.data() + cut.before.size();
  auto [ptr, ec] = std::from_chars(cut.before.data(), end, v);
  if (!cut.found || cut.before.empty() || ec != std::errc() || ptr != end || v < 1 ||
      !base::HasSuffix(name, ".sql")) {
    return base::Errorf("malformed migration file name {}: want <version>_<name>.sql",
                        base::Quote(name));
  }
  return v;
}

}  // namespace talvor::dbmigrate
