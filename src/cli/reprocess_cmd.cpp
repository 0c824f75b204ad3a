/*
 * Implements `talvor reprocess`, which runs a stored history entry through the processing pipeline
 * again. runReprocess parses the flags and settles one clean-up selector from three overlapping
 * flags. It then loads the configuration, the history log, the entry and both snapshots the entry
 * references, and builds a ReprocessRequest from these together with the current configuration.
 * buildReprocessSelectors turns the flag values into the request's selectors, plus a fallback
 * label that modeLabelForEntry uses when the new entry names no mode. Failures before the pipeline
 * runs print to stderr and return without storing or copying anything.
 */
#include "cli/reprocess_cmd.h"

#include <memory>

#include <fmt/format.h>

#include "app/llm_setup.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "cli/history_cmd.h"
#include "clipboard/clipboard.h"
#include "history/log.h"

namespace talvor::cli {

ReprocessSelection buildReprocessSelectors(std::string_view mode, std::string_view mode_source,
                                           std::string_view replacement_source, std::string_view llm) {
  ReprocessSelection out;
  // Trimming makes " current " select the same source as "current"; case is left for the pipeline
  // to judge.
  const std::string_view m = base::TrimSpace(mode);
  const std::string_view source = base::TrimSpace(mode_source);
  // A non-blank mode replaces the mode source entirely. Mode "Formal Email" with source "current"
  // gives source "explicit", ref "Formal Email", and that name as the label fallback. With a blank
  // mode the source string becomes both the source and the fallback, and mode_ref stays empty.
  if (!m.empty()) {
    out.selectors.mode_source = "explicit";
    out.selectors.mode_ref = std::string(m);
    out.label_fallback = std::string(m);
  } else {
    out.selectors.mode_source = std::string(source);
    out.label_fallback = std::string(source);
  }
  out.selectors.replacement_source = std::string(base::TrimSpace(replacement_source));
  out.selectors.llm_mode = std::string(base::TrimSpace(llm));
  return out;
}

std::string modeLabelForEntry(std::string_view fallback, const history::Entry& entry) {
  // The name is returned untrimmed once it holds any non-space text; a name of spaces only falls
  // through to the id.
  if (!base::TrimSpace(entry.mode_name).empty()) return entry.mode_name;
  if (!base::TrimSpace(entry.mode_id).empty()) return entry.mode_id;
  return std::string(fallback);
}

int runReprocess(const std::vector<std::string>& args) {
  IO io;
  return runReprocess(args, io);
}

int runReprocess(const std::vector<std::string>& args, IO& io) {
  FlagSet fs("reprocess", ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  std::string* mode = fs.String("mode", "", "explicit target mode to use");
  std::string* mode_source = fs.String("mode-source", "original", "mode source: original or current");
  std::string* replacement_source =
      fs.String("replacement-source", "original", "replacement source: original or current");
  std::string* llm = fs.String("llm", "original", "LLM cleanup mode: original, on, or off");
  std::string* llm_mode = fs.String("llm-mode", "", "deprecated alias for --llm");
  bool* no_llm = fs.Bool("no-llm", false, "deprecated alias for --llm off");
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  fs.SetUsage([&] {
    Write(io.err,
          "usage: talvor reprocess <id|latest> [--mode <name|id>] [--mode-source <original|current>] "
          "[--replacement-source <original|current>] [--llm <original|on|off>] [--config <path>]\n");
    Write(io.err, fs.FlagUsages());
  });

  // 1-2. Flags, the reference and the clean-up selector.
  if (base::Error err = fs.Parse(args)) return FlagSet::StatusFor(err);
  if (fs.Args().empty()) {
    fs.Usage();
    return 1;
  }
  // --no-llm forces "off" whatever else is given. The --llm-mode value applies only when --llm was
  // not given. Otherwise --llm is used, with its default "original". So `--llm-mode on --llm off`
  // gives "off".
  std::string llm_selector = *llm;
  if (*no_llm) {
    llm_selector = "off";
  } else if (fs.Changed("llm-mode") && !fs.Changed("llm")) {
    llm_selector = *llm_mode;
  }

  // 3-4. Configuration and history.
  std::unique_ptr<config::Manager> cfg = mustLoadConfig(io, *config_path);
  if (!cfg) return 1;
  warnIfConfigFallback(io, *cfg);
  // The history database is opened in the configuration's directory.
  auto opened = history::Open(cfg->Dir());
  if (!opened) return fatalHistoryOpen(io, "error: open history", opened.error());
  std::unique_ptr<history::Log> log = std::move(*opened);

  // 5-7. The entry and its snapshots.
  auto id = resolveHistoryTargetID(*log, fs.Args()[0]);
  if (!id) {
    Write(io.err, fmt::format("error: {}\n", id.error()));
    return 1;
  }
  auto entry = log->ByID(*id);
  if (!entry) {
    Write(io.err, fmt::format("error: transcript {} not found\n", *id));
    return 1;
  }
  // Both snapshots must load even when the selectors ask for current settings, since these checks
  // run before the selectors are built.
  auto mode_snapshot = log->ModeSnapshotByID(entry->mode_snapshot_id);
  if (!mode_snapshot) {
    Write(io.err, fmt::format("error: mode snapshot {} not found\n", entry->mode_snapshot_id));
    return 1;
  }
  auto replacement_snapshot = log->ReplacementSnapshotByID(entry->replacement_snapshot_id);
  if (!replacement_snapshot) {
    Write(io.err, fmt::format("error: replacement snapshot {} not found\n", entry->replacement_snapshot_id));
    return 1;
  }

  // 8. The pipeline again.
  const ReprocessSelection selection = buildReprocessSelectors(*mode, *mode_source, *replacement_source, llm_selector);
  processing::ReprocessRequest req;
  req.entry = std::move(*entry);
  req.mode_snapshot = std::move(*mode_snapshot);
  req.replacement_snapshot = std::move(*replacement_snapshot);
  // Current configuration is supplied beside the snapshots so that the pipeline can draw on
  // either, as the selectors decide.
  req.modes = cfg->Modes();
  req.global_replacements = cfg->Replacements();
  req.mode_packages = cfg->ModePackages();
  req.rule_packages = cfg->RulePackages();
  app::LLMSetup setup = resolveLLMSetup(*cfg);
  req.default_prompt = std::move(setup.default_prompt);
  req.llm_client = std::move(setup.processor);
  std::tie(req.llm_provider, req.llm_model) = app::llmMetadata(*cfg);
  req.global_language = cfg->Language();
  req.selectors = selection.selectors;
  auto reprocessed = processing::ReprocessEntry(req);
  if (!reprocessed) {
    Write(io.err, fmt::format("error: {}\n", reprocessed.error()));
    return 1;
  }
  // A clean-up failure is only a warning. The result then holds the pre-clean-up text, which is
  // still stored, printed and copied.
  if (!reprocessed->cleanup_error.empty()) {
    Write(io.err, fmt::format("warning: cleanup failed, using pre-LLM text: {}\n", reprocessed->cleanup_error));
  }

  // 10-12. A failed store still leaves the text as the result.
  const history::Entry& fresh = reprocessed->entry;
  // The configured history cap is narrowed to int for Add. A failed write is a warning and leaves
  // the exit status 0.
  if (base::Error err = log->Add(fresh, static_cast<int>(cfg->MaxHistoryEntries()))) {
    Write(io.err, fmt::format("warning: history write failed: {}\n", err));
  }
  // The label goes to stderr so that stdout carries only the processed text.
  Write(io.err, fmt::format("mode: {}\n", modeLabelForEntry(selection.label_fallback, fresh)));
  Write(io.out, fresh.processed_text + "\n");
  // The second argument is the inverse of UniversalClipboard; the tests see it recorded as
  // local_only.
  clipboard::Write(fresh.processed_text, !cfg->UniversalClipboard());
  return 0;
}

}  // namespace talvor::cli
