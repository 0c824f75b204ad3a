/*
 * Implements the mode subcommands. execMode finds an Action in kActions by the first word, parses
 * --config with a flag set named for that subcommand, checks the number of positionals, and only
 * then loads the configuration and dispatches. resolveRuntimeMode is the lookup shared by show and
 * set. setManualMode saves the chosen mode to state.json first and then asks a running application
 * to switch, so the saved choice stands even when that step fails. runMode turns the returned
 * error into output and an exit status through printFamilyError.
 */
#include "cli/mode_cmd.h"

#include <fmt/format.h>

#include "app/llm_setup.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/unicode.h"
#include "cli/control.h"
#include "cli/flags.h"
#include "config/state.h"

namespace talvor::cli {
namespace {

struct Action {
  std::string_view name;
  std::string_view usage;
  // The exact number of words that must remain after flags are parsed.
  int positionals;
};

constexpr Action kActions[] = {
    {"list", "usage: talvor mode list [--config <path>]", 0},
    {"show", "usage: talvor mode show <name|id> [--config <path>]", 1},
    {"current", "usage: talvor mode current [--config <path>]", 0},
    {"set", "usage: talvor mode set <name|id> [--config <path>]", 1},
};

}  // namespace

base::Result<mode::Mode> resolveRuntimeMode(const std::vector<mode::Mode>& modes, std::string_view ref) {
  const std::string_view want = base::TrimSpace(ref);
  if (want.empty()) return base::NewError("mode reference is required");
  const mode::Mode* folded = nullptr;
  for (const mode::Mode& m : modes) {
    // An exact id or name returns at once, even after an earlier fold match: for modes "Notes" and
    // "NOTES", ref "NOTES" gives the second.
    if (m.id == want || m.name == want) return m;
    if (base::EqualFold(m.name, want)) {
      // A second fold match before any exact one ends the walk as ambiguous, so an exact match
      // further on is never reached.
      if (folded) return base::Errorf("mode {} is ambiguous", base::Quote(want));
      folded = &m;
    }
  }
  if (folded) return *folded;
  return base::Errorf("mode {} not found", base::Quote(want));
}

base::Result<std::pair<std::string, std::string>> setManualMode(IO& io, const config::Manager& cfg,
                                                                std::string_view ref) {
  auto m = resolveRuntimeMode(cfg.Modes(), ref);
  if (!m) return m.error();
  // The whole state is loaded and only the two mode fields change, so other saved fields are
  // written back as they were.
  auto state = config::LoadState(cfg.Dir());
  if (!state) return base::Wrap(state.error(), "load state");
  state->last_mode = m->id;
  state->last_language = m->language;
  // Saving comes before telling the running application, so a failed or absent application still
  // leaves the mode stored.
  if (base::Error err = config::SaveState(cfg.Dir(), *state)) return base::Wrap(err, "save state");
  std::pair<std::string, std::string> shown{m->id, m->name};
  auto live = CurrentRuntimeControl().SetMode(cfg.Dir(), m->id);
  // A reply with an empty mode_id leaves the looked-up id and name in place.
  if (live) {
    if (!live->mode_id.empty()) shown = {live->mode_id, live->mode_name};
  } else if (!runtimeControlUnavailable(live.error())) {
    Write(io.err, fmt::format("warning: mode saved but running app sync failed: {}\n", live.error()));
  }
  return shown;
}

base::Error execMode(const std::vector<std::string>& args, IO& io) {
  if (args.empty()) return base::NewError("usage: talvor mode <list|show|current|set>");
  const Action* action = nullptr;
  // The loop has no break, but the names in kActions differ, so at most one entry matches.
  for (const Action& a : kActions) {
    if (args[0] == a.name) action = &a;
  }
  if (!action) return base::Errorf("unknown mode subcommand {}", base::Quote(args[0]));

  FlagSet fs("mode " + std::string(action->name), ErrorHandling::kReturnError);
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  if (base::Error err = fs.Parse(std::vector<std::string>(args.begin() + 1, args.end()))) return err;
  // For example, "mode show" with no name fails with show's usage text.
  if (static_cast<int>(fs.Args().size()) != action->positionals) return base::NewError(std::string(action->usage));

  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  // mustLoadConfig has already reported the failure, so kErrReported stops printFamilyError from
  // printing it again.
  if (!cfg) return kErrReported;
  warnIfConfigFallback(io, *cfg);

  if (action->name == "list") {
    // The llm column is the same for every mode: it reflects the configuration's LLM metadata, not
    // the mode.
    const bool llm = !app::llmMetadata(*cfg).first.empty();
    std::string out;
    for (const mode::Mode& m : cfg->Modes()) {
      out += fmt::format("{}\t{}\tlanguage={}\ttranslate={}\tllm={}\n", m.id, m.name, m.language, m.translate, llm);
    }
    Write(io.out, out);
    return {};
  }
  if (action->name == "show") {
    auto m = resolveRuntimeMode(cfg->Modes(), fs.Args()[0]);
    if (!m) return m.error();
    Write(io.out, fmt::format("id: {}\nname: {}\nlanguage: {}\ntranslate: {}\nprompt: {}\nvocabulary: {} entries\n"
                              "replacements: {}\n",
                              m->id, m->name, m->language, m->translate, base::Quote(m->prompt), m->vocabulary.size(),
                              m->replacements.size()));
    return {};
  }
  if (action->name == "current") {
    auto live = CurrentRuntimeControl().ModeStatus(cfg->Dir());
    if (!live) return live.error();
    // With no running application, the mode is resolved from the configuration with an empty
    // reference and shown with live false.
    if (!live->live) {
      auto m = resolveCLIMode(*cfg, "");
      if (!m) return m.error();
      *live = LiveMode{m->id, m->name, false};
    }
    Write(io.out, fmt::format("id: {}\nname: {}\nlive: {}\n", live->id, live->name, live->live));
    return {};
  }
  // Only "set" gets here, because the other three actions have returned.
  auto shown = setManualMode(io, *cfg, fs.Args()[0]);
  if (!shown) return shown.error();
  Write(io.out, fmt::format("Mode set to {} ({}).\n", shown->second, shown->first));
  return {};
}

int runMode(const std::vector<std::string>& args) {
  IO io;
  return runMode(args, io);
}

int runMode(const std::vector<std::string>& args, IO& io) {
  return printFamilyError(io, execMode(args, io));
}

}  // namespace talvor::cli
