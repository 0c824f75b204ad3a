/*
 * Implements the history subcommand: listing recent or filtered transcripts, exporting them, and
 * deleting one by id or by "latest". runHistory sends a leading "delete" to runHistoryDelete.
 * Otherwise it parses the filter, count and export flags, opens the log from the configured
 * directory, and then either prints one line per entry or encodes an export to stdout or a file.
 * ParseLeadingInt reads both the count and ids, and resolveHistoryTargetID and deleteHistoryTarget
 * turn a reference into a removed id. Exit status is 0 on success, 1 on usage or runtime failures,
 * and the flag parser's status on flag errors.
 */
#include "cli/history_cmd.h"

#include <climits>
#include <memory>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "history/date_range.h"
#include "history/export.h"

namespace talvor::cli {
namespace {

constexpr std::string_view kDeleteUsage = "usage: talvor history delete <id|latest> [--config <path>]\n";

}  // namespace

// Skips leading space, tab, newline and carriage return, takes an optional sign, then reads digits
// and ignores whatever follows them: " -5" gives -5 and "12abc" gives 12. Returns nullopt when no
// digit follows or when the magnitude would exceed INT64_MAX. That also rejects INT64_MIN, whose
// magnitude is one larger.
std::optional<std::int64_t> ParseLeadingInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    // Checks before multiplying, so value * 10 + d never overflows; INT64_MAX itself is still
    // accepted.
    if (value > (INT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  // Covers "", "+", "-" and words starting with a non-digit.
  if (i == digits_start) return std::nullopt;
  return negative ? -value : value;
}

// After trimming, "latest" in any letter case resolves to the id of the single most recent entry,
// and an empty log is an error. Anything else must parse as a positive leading integer: "7abc"
// gives 7, while "0", "-3" and "x" are rejected. The id is not checked against the log here.
base::Result<std::int64_t> resolveHistoryTargetID(history::Log& log, std::string_view ref) {
  const std::string_view trimmed = base::TrimSpace(ref);
  if (base::ToLower(trimmed) == "latest") {
    auto recent = log.Recent(1);
    if (!recent) return recent.error();
    if (recent->empty()) return base::NewError("history is empty");
    return recent->front().id;
  }
  const std::optional<std::int64_t> id = ParseLeadingInt(trimmed);
  if (!id || *id <= 0) return base::NewError("id must be a positive integer or 'latest'");
  return *id;
}

// Delete yields a bool inside a result: a failed result is passed on, and false means no row had
// that id. The id is returned so the caller can confirm it.
base::Result<std::int64_t> deleteHistoryTarget(history::Log& log, std::string_view ref) {
  auto id = resolveHistoryTargetID(log, ref);
  if (!id) return id.error();
  auto deleted = log.Delete(*id);
  if (!deleted) return deleted.error();
  if (!*deleted) return base::Errorf("transcript {} not found", *id);
  return *id;
}

base::Error writeHistoryExport(IO& io, const std::vector<history::Entry>& entries, std::string_view format,
                               std::string_view out_path, bool full) {
  // Encoding first: a bad format (or any encoding failure) leaves the out path untouched.
  auto bytes =
      history::EncodeExport(entries, format, full ? history::kExportSchemaFull : history::kExportSchemaHuman);
  if (!bytes) return bytes.error();
  // A blank or whitespace-only path means stdout.
  if (base::TrimSpace(out_path).empty()) {
    Write(io.out, *bytes);
    return {};
  }
  // 0666 is the requested permission mode for the written file.
  return WriteFileAt(std::string(out_path), *bytes, 0666);
}

// Convenience overload using a default IO.
int runHistory(const std::vector<std::string>& args) {
  IO io;
  return runHistory(args, io);
}

int runHistory(const std::vector<std::string>& args, IO& io) {
  // "delete" is only a subcommand as the first word, checked before flag parsing. So "history
  // --mode x delete 3" ends up with two positionals and gets the usage text and status 1.
  if (!args.empty() && args[0] == "delete") {
    return runHistoryDelete(std::vector<std::string>(args.begin() + 1, args.end()), io);
  }
  FlagSet fs("history", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* mode = fs.String("mode", "", "filter by mode name");
  std::string* query = fs.String("q", "", "full-text search query");
  std::string* source = fs.String("source", "", "filter by source (voice, text, transcribe, or quick_capture)");
  std::string* range = fs.String("range", "", "date range: today, this_week, or YYYY-MM-DD/YYYY-MM-DD");
  std::string* format = fs.String("export", "", "export filtered history as csv or json (human-readable by default)");
  bool* full = fs.Bool("full", false, "export the full debug schema instead of the default human-readable schema");
  std::string* out = fs.String("out", "", "write exported history to this path instead of stdout");
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] {
    Write(io.err,
          "usage: talvor history [n] [--mode <name>] [--q <text>] [--source <source>] "
          "[--range <today|this_week|YYYY-MM-DD/YYYY-MM-DD>] [--export <csv|json>] [--full] [--out <path>] "
          "[--config <path>]\n"
          "       talvor history delete <id|latest> [--config <path>]\n");
    Write(io.err, fs.FlagUsages());
  });

  // Stop-on-error has already printed the usage text and message; StatusFor gives 0 for help and 2
  // otherwise.
  if (base::Error err = fs.Parse(args)) return FlagSet::StatusFor(err);
  // Entries listed when no count is given.
  std::int64_t n = 20;
  // At most one positional, the count, is allowed.
  if (fs.Args().size() > 1) {
    fs.Usage();
    return 1;
  }
  if (fs.Args().size() == 1) {
    // Parsed with ParseLeadingInt, so "5x" counts as 5; zero and negatives get the usage text.
    const std::optional<std::int64_t> given = ParseLeadingInt(fs.Args()[0]);
    if (!given || *given <= 0) {
      fs.Usage();
      return 1;
    }
    n = *given;
  }

  const std::optional<std::string> dir = configDir(io, *config_path);
  // A missing directory ends with status 1, and nothing more is written here.
  if (!dir) return 1;
  auto opened = history::Open(*dir);
  if (!opened) return fatalHistoryOpen(io, "history: open failed", opened.error());
  std::unique_ptr<history::Log> log = std::move(*opened);

  history::DateRange bounds;
  if (!range->empty()) {
    auto parsed = history::ParseDateRange(*range);
    if (!parsed) {
      Write(io.err, fmt::format("history: invalid range {}: {}\n", base::Quote(*range), parsed.error()));
      return 1;
    }
    bounds = *parsed;
  }

  // Exporting is on only when --export has non-blank text; the format is passed to the encoder as
  // typed.
  const bool exporting = !base::TrimSpace(*format).empty();
  std::int64_t limit = n;
  if (exporting) {
    // An export covers every match, whatever n says.
    auto count = log->CountFiltered(*query, *mode, *source, bounds.start, bounds.end);
    if (!count) {
      Write(io.err, fmt::format("history: count failed: {}\n", count.error()));
      return 1;
    }
    // Zero matches still ask for one row, so the limit passed on is at least 1.
    limit = *count > 0 ? *count : 1;
  }
  auto entries = log->ListFiltered(*query, *mode, *source, bounds.start, bounds.end,
                                   static_cast<int>(std::min<std::int64_t>(limit, INT_MAX)), 0);
  if (!entries) {
    Write(io.err, fmt::format("history: read failed: {}\n", entries.error()));
    return 1;
  }

  if (exporting) {
    if (base::Error err = writeHistoryExport(io, *entries, *format, *out, *full)) {
      Write(io.err, fmt::format("history: export failed: {}\n", err));
      return 1;
    }
    return 0;
  }
  // Also printed when filters exclude every entry, not only for an empty log.
  if (entries->empty()) {
    Write(io.out, "No history yet.\n");
    return 0;
  }
  std::string text;
  for (const history::Entry& e : *entries) {
    // One line per entry: "#id [local time] (mode/source) processed text".
    text += fmt::format("#{} [{}] ({}/{}) {}\n", e.id, e.timestamp.Local().Format("2006-01-02 15:04"), e.mode_name,
                        e.source, e.processed_text);
  }
  Write(io.out, text);
  return 0;
}

// Takes only --config plus exactly one positional reference; any other count prints the usage text
// and returns 1.
int runHistoryDelete(const std::vector<std::string>& args, IO& io) {
  FlagSet fs("history delete", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] { Write(io.err, std::string(kDeleteUsage) + fs.FlagUsages()); });
  if (base::Error err = fs.Parse(args)) return FlagSet::StatusFor(err);
  if (fs.Args().size() != 1) {
    fs.Usage();
    return 1;
  }

  const std::optional<std::string> dir = configDir(io, *config_path);
  if (!dir) return 1;
  auto opened = history::Open(*dir);
  if (!opened) return fatalHistoryOpen(io, "history delete: open failed", opened.error());
  std::unique_ptr<history::Log> log = std::move(*opened);

  // The reference is passed as typed; resolveHistoryTargetID does the trimming and the "latest"
  // lookup.
  auto id = deleteHistoryTarget(*log, fs.Args()[0]);
  if (!id) {
    Write(io.err, fmt::format("history delete: {}\n", id.error()));
    return 1;
  }
  Write(io.out, fmt::format("Deleted transcript #{}.\n", *id));
  return 0;
}

}  // namespace talvor::cli
