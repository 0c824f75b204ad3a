/*
 * Registers the reprocess_transcript tool. Its handler resolves the target through the client's
 * privacy filter and loads the entry with the mode and replacement snapshots recorded with it. It
 * then fills a processing request from current config and the tool context, and hands it to
 * ReprocessEntry. A result landing in a private mode is refused; otherwise it is stored as a new
 * entry and returned through entryView with the call's view options.
 */
#include "mcp/reprocess_tool.h"

#include <utility>

#include "base/quote.h"
#include "config/manager.h"
#include "history/log.h"
#include "mcp/entry_views.h"
#include "mcp/history_tools.h"
#include "mcp/mode_tools.h"
#include "mcp/server.h"
#include "processing/reprocess.h"

namespace talvor::mcp {

namespace {

base::Result<Value> Reprocess(const ToolContext& ctx, const Args& args) {
  history::Log& log = *ctx.log;
  config::Manager& cfg = *ctx.manager;
  TALVOR_ASSIGN_OR_RETURN(history::PrivacyFilter filter, mcpPrivacyFilter(ctx.manager));
  TALVOR_ASSIGN_OR_RETURN(std::int64_t id, resolveMCPTranscriptTargetID(
                                               log, args.Int("id"), args.Bool("latest"), filter));
  // Reading through the filter means a hidden entry reports exactly as a missing one.
  base::Result<history::Entry> entry = log.ByIDVisible(id, filter);
  if (!entry.ok()) return base::Errorf("transcript {} not found", id);
  // Snapshot ids come from the stored entry, so the mode and rules it was first processed with are
  // at hand when a call asks for the original source.
  base::Result<history::ModeSnapshot> mode_snapshot = log.ModeSnapshotByID(entry->mode_snapshot_id);
  if (!mode_snapshot.ok()) {
    return base::Errorf("mode snapshot {} not found", entry->mode_snapshot_id);
  }
  base::Result<history::ReplacementSnapshot> replacement_snapshot =
      log.ReplacementSnapshotByID(entry->replacement_snapshot_id);
  if (!replacement_snapshot.ok()) {
    return base::Errorf("replacement snapshot {} not found", entry->replacement_snapshot_id);
  }

  processing::ReprocessRequest req;
  req.entry = std::move(entry).value();
  req.mode_snapshot = std::move(mode_snapshot).value();
  req.replacement_snapshot = std::move(replacement_snapshot).value();
  req.modes = cfg.Modes();
  req.global_replacements = cfg.Replacements();
  req.mode_packages = cfg.ModePackages();
  req.rule_packages = cfg.RulePackages();
  req.default_prompt = ctx.default_prompt;
  req.llm_client = ctx.processor;
  req.llm_provider = ctx.llm_provider;
  req.llm_model = ctx.llm_model;
  req.global_language = cfg.Language();
  // A non-empty mode_name wins over mode_source: mode_name "Notes" with mode_source "original"
  // sends mode_source "explicit" and mode_ref "Notes".
  const std::string mode_name = args.String("mode_name");
  if (!mode_name.empty()) {
    req.selectors.mode_source = "explicit";
    req.selectors.mode_ref = mode_name;
  } else {
    req.selectors.mode_source = args.String("mode_source");
  }
  req.selectors.replacement_source = args.String("replacement_source");
  // skip_llm true forces "off" even when llm_mode is "on"; otherwise llm_mode passes through,
  // empty when absent.
  req.selectors.llm_mode = args.Bool("skip_llm") ? "off" : args.String("llm_mode");

  TALVOR_ASSIGN_OR_RETURN(processing::Reprocessed done, processing::ReprocessEntry(req));
  history::Entry& fresh = done.entry;
  // Nothing may land where the client cannot see it.
  if (mcpModeIsPrivate(ctx.manager, fresh.mode_id, fresh.mode_name)) {
    return base::NewError("mode " + base::Quote(fresh.mode_name) + " not found");
  }
  base::Result<std::int64_t> new_id =
      log.AddEntry(fresh, static_cast<int>(cfg.MaxHistoryEntries()));
  if (!new_id.ok()) return base::Errorf("history write failed: {}", new_id.error());
  const ViewOptions view = ViewOptionsOf(args);
  // Re-reading through the filter returns the entry as stored. If that read fails, the in-memory
  // result is shown with its new id set, so the client still learns where it was saved.
  if (base::Result<history::Entry> stored = log.ByIDVisible(*new_id, filter); stored.ok()) {
    return entryView(log, view, *stored);
  }
  fresh.id = *new_id;
  return entryView(log, view, fresh);
}

}  // namespace

// The handler captures ctx by value, so the pointers it holds must stay valid for as long as the
// server can call it.
void registerReprocessTool(Server& server, const ToolContext& ctx) {
  std::vector<Field> fields = {
      Integer("id", "transcript ID to reprocess"),
      Boolean("latest", "reprocess the most recent history entry instead of a numeric ID"),
      String("mode_name", "optional explicit mode id or name"),
      String("mode_source", "optional mode source override: original or current"),
      String("replacement_source", "optional replacement source override: original or current"),
      String("llm_mode", "optional LLM mode override: original, on, or off"),
      Boolean("skip_llm", "set true to skip LLM cleanup (alias for llm_mode=off)"),
  };
  // Adds the shared view options after the tool's own arguments; ViewOptionsOf reads them back in
  // the handler.
  AppendViewArgs(fields);
  server.AddTool({"reprocess_transcript",
                  "Reprocess an existing transcript using original/current mode and replacement "
                  "sources. Non-destructive: creates a new history entry and preserves the "
                  "original unchanged.",
                  Record("", std::move(fields)), std::nullopt,
                  [ctx](const Args& args) { return Reprocess(ctx, args); }});
}

}  // namespace talvor::mcp
