/*
 * Implements the `semantic` and `migrate` command groups, which both work on the history database
 * in the configuration directory. runSemantic picks its action from a fixed table, which also
 * decides whether --limit exists and what its default is. It then opens the log through
 * openSemanticHistory and calls the status, rebuild or search method. runMigrate splits into
 * create, which writes a new migration file and registers no flags, and status/up, which take
 * --config and act on the directory's database. Failures print to stderr and exit 1, while flag
 * errors take their status from FlagSet::StatusFor.
 */
#include "cli/semantic_cmds.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "history/create_migration.h"
#include "history/migration_commands.h"

namespace talvor::cli {
namespace {

constexpr std::string_view kSemanticUsage =
    "usage: talvor semantic status [--config <path>]\n"
    "       talvor semantic rebuild [--limit <n>] [--config <path>]\n"
    "       talvor semantic search <query> [--limit <n>] [--config <path>]\n";

// One row per semantic action; the flag set, the usage text and the check on positional arguments
// are all driven by the chosen row.
struct SemanticAction {
  std::string_view name;
  std::string_view usage;
  std::int64_t limit;  // the --limit default; negative: no --limit flag
  std::string_view limit_help;
};

// status has no --limit, rebuild defaults to 0 (every item), and search defaults to 10 results.
constexpr SemanticAction kSemanticActions[] = {
    {"status", "usage: talvor semantic status [--config <path>]\n", -1, ""},
    {"rebuild", "usage: talvor semantic rebuild [--limit <n>] [--config <path>]\n", 0,
     "maximum number of newest history items to index; 0 indexes all items"},
    {"search", "usage: talvor semantic search <query> [--limit <n>] [--config <path>]\n", 10,
     "number of results to return"},
};

// Prefixes the error with the action, as in "semantic rebuild: ...", and gives the exit status 1
// for the caller to return.
int SemanticFailed(IO& io, std::string_view action, const base::Error& err) {
  Write(io.err, fmt::format("semantic {}: {}\n", action, err));
  return 1;
}

}  // namespace

std::unique_ptr<history::Log> openSemanticHistory(IO& io, std::string_view action, const std::string& config_path) {
  const std::optional<std::string> dir = configDir(io, config_path);
  if (!dir) return nullptr;
  auto log = history::Open(*dir);
  if (!log) {
    // The return value of fatalHistoryOpen is dropped, because this function reports failure by
    // returning null.
    fatalHistoryOpen(io, fmt::format("semantic {}: open failed", action), log.error());
    return nullptr;
  }
  return std::move(*log);
}

int runSemantic(const std::vector<std::string>& args) {
  IO io;
  return runSemantic(args, io);
}

int runSemantic(const std::vector<std::string>& args, IO& io) {
  const SemanticAction* action = nullptr;
  // Compares exactly against the first argument. An empty or unknown first argument leaves action
  // null and prints the combined usage.
  for (const SemanticAction& a : kSemanticActions) {
    if (!args.empty() && args[0] == a.name) action = &a;
  }
  if (!action) {
    Write(io.err, kSemanticUsage);
    return 1;
  }
  FlagSet fs("semantic " + std::string(action->name), ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  // --limit is registered only for actions with a non-negative default, which makes `semantic
  // status --limit 3` an unknown flag (exit 2). limit stays null for status, which returns before
  // reading it.
  std::int64_t* limit = action->limit >= 0 ? fs.Int("limit", action->limit, std::string(action->limit_help)) : nullptr;
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] { Write(io.err, std::string(action->usage) + fs.FlagUsages()); });
  if (base::Error err = fs.Parse(std::vector<std::string>(args.begin() + 1, args.end()))) {
    return FlagSet::StatusFor(err);
  }
  const bool search = action->name == "search";
  // search needs at least one query word; status and rebuild accept none.
  if (search ? fs.Args().empty() : !fs.Args().empty()) {
    fs.Usage();
    return 1;
  }
  std::unique_ptr<history::Log> log = openSemanticHistory(io, action->name, *config_path);
  if (!log) return 1;

  if (action->name == "status") {
    auto st = log->SemanticIndexStatus();
    if (!st) return SemanticFailed(io, action->name, st.error());
    Write(io.out, fmt::format("Semantic index: {}/{} indexed, {} stale, {} collection profiles ({}/{}, {} dimensions)\n",
                              st->indexed_items, st->history_items, st->stale_items, st->collection_profiles,
                              st->provider, st->model_id, st->dimensions));
    return 0;
  }
  // The 64-bit flag value is clamped to int range, so 5000000000 becomes 2147483647. Values
  // already in range, negatives included, pass through unchanged.
  const int n = static_cast<int>(std::clamp<std::int64_t>(*limit, INT32_MIN, INT32_MAX));
  if (!search) {
    auto built = log->RebuildSemanticIndex(n);
    if (!built) return SemanticFailed(io, action->name, built.error());
    Write(io.out, fmt::format("Indexed {} items and {} collection profiles. Status: {}/{} indexed, {} stale.\n",
                              built->indexed_items, built->collection_profiles, built->status.indexed_items,
                              built->status.history_items, built->status.stale_items));
    return 0;
  }
  // All the positional words form the query, joined by single spaces and trimmed, so `search cafe
  // coffee` asks for "cafe coffee".
  const std::string query(base::TrimSpace(base::Join(fs.Args(), " ")));
  auto results = log->SemanticSearch(query, n);
  if (!results) return SemanticFailed(io, action->name, results.error());
  if (results->empty()) {
    Write(io.out, "No semantic matches found. Run `talvor semantic rebuild` if the index is empty or stale.\n");
    return 0;
  }
  std::string out;
  for (const history::SemanticSearchResult& r : *results) {
    // Each hit shows its entry id, its score to three decimals, the reason in brackets, and the
    // processed text.
    out += fmt::format("#{} {:.3f} [{}] {}\n", r.entry.id, r.score, r.reason, r.entry.processed_text);
  }
  Write(io.out, out);
  return 0;
}

int runMigrate(const std::vector<std::string>& args) {
  IO io;
  return runMigrate(args, io);
}

int runMigrate(const std::vector<std::string>& args, IO& io) {
  if (args.empty()) {
    Write(io.err, "usage: talvor migrate <status|up|create>\n");
    return 1;
  }
  const std::string& action = args[0];
  if (action != "status" && action != "up" && action != "create") {
    Write(io.err, fmt::format("unknown migrate subcommand {}\n", base::Quote(action)));
    return 1;
  }
  const std::vector<std::string> words(args.begin() + 1, args.end());
  FlagSet fs("migrate " + action, ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  // No flags are registered before this parse, so even --config is refused. The command needs
  // exactly one non-blank name, which is passed on trimmed.
  if (action == "create") {
    if (base::Error err = fs.Parse(words)) return FlagSet::StatusFor(err);
    if (fs.Args().size() != 1 || base::TrimSpace(fs.Args()[0]).empty()) {
      Write(io.err, "usage: talvor migrate create <name>\n");
      return 1;
    }
    auto path = history::CreateMigration(base::TrimSpace(fs.Args()[0]));
    if (!path) {
      Write(io.err, fmt::format("migrate create failed: {}\n", path.error()));
      return 1;
    }
    Write(io.out, *path + "\n");
    return 0;
  }
  // Registered after the create branch, so only status and up accept --config.
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  if (base::Error err = fs.Parse(words)) return FlagSet::StatusFor(err);
  if (!fs.Args().empty()) {
    Write(io.err, fmt::format("usage: talvor migrate {} [--config <path>]\n", action));
    return 1;
  }
  const std::optional<std::string> dir = configDir(io, *config_path);
  if (!dir) return 1;

  if (action == "status") {
    auto st = history::Status(*dir);
    if (!st) return fatalHistoryOpen(io, "migrate status failed", st.error());
    std::string out = fmt::format("current={} target={} pending={}\n", st->current, st->target, st->pending);
    for (const history::MigrationState& m : st->migrations) {
      // Versions are zero-padded to six digits, so 7 prints as 000007.
      out += fmt::format("{:06d} {} {}", m.version, m.state, m.name);
      // An unapplied migration has a zero time and gets no timestamp. An applied one has its time
      // appended in UTC, in the form the status test matches.
      if (!m.applied_at.IsZero()) {
        out += ' ';
        out += m.applied_at.UTC().Format("2006-01-02T15:04:05Z");
      }
      out += "\n";
    }
    Write(io.out, out);
    return 0;
  }
  auto applied = history::MigrateUp(*dir);
  if (!applied) return fatalHistoryOpen(io, "migrate up failed", applied.error());
  // An empty result means the database was already current.
  if (applied->empty()) {
    Write(io.out, "No pending migrations.\n");
    return 0;
  }
  std::string out;
  for (const history::MigrationResult& m : *applied) {
    out += fmt::format("{:06d} {} {}\n", m.version, m.direction, m.name);
  }
  Write(io.out, out);
  return 0;
}

}  // namespace talvor::cli
