/*
 * Implements the cleanup switch commands and config repair over a config::Manager. Reading the
 * switch prefers the running application's live state and falls back to state.json. Writing saves
 * state.json first, then tries to sync a running application and only warns if that fails. Both
 * commands take a --config flag, fall back to the default path, and return 0 on success or 1 after
 * writing to io.err.
 */
#include "cli/cleanup_cmd.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "config/repair.h"
#include "config/state.h"

namespace talvor::cli {
namespace {

constexpr std::string_view kCleanupUsage = "usage: talvor cleanup <status|on|off|toggle> [--config <path>]\n";
constexpr std::string_view kConfigUsage = "usage: talvor config repair [--config <path>]\n";

const char* Word(bool enabled) { return enabled ? "enabled" : "disabled"; }

}  // namespace

base::Result<LiveCleanup> currentCleanupState(const config::Manager& cfg) {
  // An error from the live query is returned as is. Only a reply that is not live falls through to
  // state.json, and that result is marked not live.
  auto live = CurrentRuntimeControl().CleanupStatus(cfg.Dir());
  if (!live) return live.error();
  if (live->live) return *live;
  auto state = config::LoadState(cfg.Dir());
  if (!state) return base::Wrap(state.error(), "load state");
  return LiveCleanup{!state->cleanup_disabled, false};
}

base::Error setCleanupState(IO& io, const config::Manager& cfg, bool enabled) {
  auto state = config::LoadState(cfg.Dir());
  if (!state) return base::Wrap(state.error(), "load state");
  // state.json keeps the new value whatever the sync below reports, and the command still succeeds
  // then. An unreachable app gives no warning.
  state->cleanup_disabled = !enabled;
  if (base::Error err = config::SaveState(cfg.Dir(), *state)) return base::Wrap(err, "save state");
  auto live = CurrentRuntimeControl().SetCleanup(cfg.Dir(), enabled);
  if (!live && !runtimeControlUnavailable(live.error())) {
    Write(io.err, fmt::format("warning: cleanup state saved but running app sync failed: {}\n", live.error()));
  }
  return {};
}

int runCleanup(const std::vector<std::string>& args) {
  IO io;
  return runCleanup(args, io);
}

int runCleanup(const std::vector<std::string>& args, IO& io) {
  if (args.empty()) {
    Write(io.err, kCleanupUsage);
    return 1;
  }
  // Matching ignores case and surrounding space, so " ON " selects on; the error quotes the
  // argument as typed.
  const std::string action = base::ToLower(base::TrimSpace(args[0]));
  static constexpr std::string_view kWords[] = {"status", "on", "enable", "off", "disable", "toggle"};
  if (std::find(std::begin(kWords), std::end(kWords), action) == std::end(kWords)) {
    Write(io.err, fmt::format("unknown cleanup subcommand {}\n{}", base::Quote(args[0]), kCleanupUsage));
    return 1;
  }
  FlagSet fs("cleanup " + action, ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] { Write(io.err, std::string(kCleanupUsage) + fs.FlagUsages()); });
  if (base::Error err = fs.Parse(std::vector<std::string>(args.begin() + 1, args.end()))) {
    return FlagSet::StatusFor(err);
  }
  // Positional words after the action are refused with the usage text and status 1.
  if (!fs.Args().empty()) {
    fs.Usage();
    return 1;
  }
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return 1;
  warnIfConfigFallback(io, *cfg);

  auto fail = [&io](const base::Error& err) {
    Write(io.err, fmt::format("cleanup: {}\n", err));
    return 1;
  };
  if (action == "status") {
    auto st = currentCleanupState(*cfg);
    if (!st) return fail(st.error());
    Write(io.out, fmt::format("Cleanup {}.{}\n", Word(st->enabled), st->live ? " (running app)" : ""));
    return 0;
  }
  // enable and disable are aliases of on and off: every action but on, enable and toggle leaves
  // this false.
  bool enabled = action == "on" || action == "enable";
  if (action == "toggle") {
    // toggle reads the live state when an app runs, so it flips what the app has, not just the
    // stored value.
    auto st = currentCleanupState(*cfg);
    if (!st) return fail(st.error());
    enabled = !st->enabled;
  }
  if (base::Error err = setCleanupState(io, *cfg, enabled)) return fail(err);
  Write(io.out, fmt::format("Cleanup {}.\n", Word(enabled)));
  return 0;
}

int runConfig(const std::vector<std::string>& args) {
  IO io;
  return runConfig(args, io);
}

int runConfig(const std::vector<std::string>& args, IO& io) {
  // repair is the only subcommand; anything else, or nothing, prints the usage.
  if (args.empty() || args[0] != "repair") {
    Write(io.err, kConfigUsage);
    return 1;
  }
  FlagSet fs("config repair", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  if (base::Error err = fs.Parse(std::vector<std::string>(args.begin() + 1, args.end()))) {
    return FlagSet::StatusFor(err);
  }
  std::string path = *config_path;
  // Without --config the default path is used, which prepares the default storage; a failure there
  // is already reported.
  if (path.empty()) {
    auto def = defaultConfigPath(io);
    if (!def) return 1;
    path = std::move(*def);
  }
  auto cfg = config::Manager::Load(path);
  if (!cfg) {
    Write(io.err, fmt::format("error: load config: {}\n", cfg.error()));
    return 1;
  }
  auto repaired = (*cfg)->Repair();
  if (!repaired) {
    Write(io.err, fmt::format("error: repair config: {}\n", repaired.error()));
    return 1;
  }
  // The backup note goes to stderr, leaving stdout with just the repair line.
  if (!repaired->backup_path.empty()) {
    Write(io.err, fmt::format("Backed up invalid config to {}\n", repaired->backup_path));
  }
  Write(io.out, fmt::format("Repaired {} using {}.\n", repaired->primary_path, repaired->restored_from));
  return 0;
}

}  // namespace talvor::cli
