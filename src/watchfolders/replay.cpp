/*
 * Reruns transcription of a watch folder's already-processed source media. ReplayFolder checks the
 * folder and the action. replayModel reads the folder's history, keeps the latest entry for each
 * path, and builds one FileSpec per entry that carries the entry's saved mode and replacement
 * snapshots; runSpecs then runs them as one batch. handleFolderReplays compares the new folder
 * list with the previous table and starts mode or model replays in the background when a trimmed
 * reference changed. Failures return a status whose files are null, together with the error.
 */
#include <fmt/format.h>

#include "base/filepath.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"
#include "config/manager.h"
#include "fileexport/fileexport.h"
#include "logsafe/logsafe.h"
#include "watchfolders/folder_media.h"
#include "watchfolders/manager.h"

namespace talvor::watchfolders {
namespace {

// The status of a replay that ran nothing: no id, "files": null.
filebatch::BatchStatus EmptyStatus() {
  filebatch::BatchStatus s;
  s.NullFiles = true;
  return s;
}

}  // namespace

// Builds the selectors that automatic replays use. The mode is always explicit, replacements come
// from the current config, and the LLM switch is on only when clean-up is asked for and the
// formats support it.
processing::ReprocessSelectors Manager::automaticSelectors(const config::WatchFolder& folder) const {
  processing::ReprocessSelectors sel;
  sel.mode_source = "explicit";
  sel.mode_ref = folder.mode_ref;
  // A blank reference means the mode a new file of this folder gets.
  if (base::TrimSpace(sel.mode_ref).empty() && cfg_ != nullptr) {
    // If cfg_ is null or resolution fails, mode_ref stays blank.
    if (auto resolved = filebatch::resolveMode(*cfg_, ""); resolved.ok()) {
      sel.mode_ref = resolved.value().selected.id;
    }
  }
  sel.replacement_source = "current";
  // Saved transcripts go to the LLM only when the folder's owner asked for clean-up and the
  // formats can carry it.
  sel.llm_mode = folder.llm_cleanup && fileexport::SupportsLLMCleanup(folder.export_formats) ? "on"
                                                                                               : "off";
  return sel;
}

void Manager::handleFolderReplays(const FolderTable& previous,
                                  const std::vector<config::WatchFolder>& folders) {
  // Only folders that already existed in `previous` are compared, so a newly added folder never
  // starts a replay.
  for (const auto& f : folders) {
    auto it = previous.find(f.id);
    if (it == previous.end()) continue;
    const config::WatchFolder& old = it->second;
    if (base::TrimSpace(f.mode_ref) != base::TrimSpace(old.mode_ref)) {
      // The folder is copied into the task and the selectors are computed now, so the task does
      // not depend on the caller's vector. A change to both mode and model starts two separate
      // replays, and their results are dropped.
      spawn([this, f, sel = automaticSelectors(f)] { (void)replayMode(sel, nullptr, f); });
    }
    if (base::TrimSpace(f.model_override) != base::TrimSpace(old.model_override)) {
      spawn([this, f, sel = automaticSelectors(f)] {
        (void)replayModel(sel, base::TrimSpace(f.model_override), nullptr, f);
      });
    }
  }
}

ReplayResult Manager::ReplayFolder(std::string_view id, std::string_view action,
                                   const processing::ReprocessSelectors& selectors,
                                   std::string_view model_ref, const filebatch::Reporter& reporter) {
  auto folder = resolveFolder(id);
  if (!folder) {
    return {EmptyStatus(), base::Error::New(fmt::format("watch folder {} not found", base::Quote(id)))};
  }
  // The action is trimmed first, so " retranscribe " or "" both choose a model replay.
  const std::string_view act = base::TrimSpace(action);
  if (act.empty() || act == "retranscribe") {
    return replayModel(selectors, base::TrimSpace(model_ref), reporter, *folder);
  }
  if (act == "reprocess") {
    return {EmptyStatus(),
            base::Error::New("watch folder rerun only supports re-transcribing source media")};
  }
  // The error quotes the action as given, before trimming.
  return {EmptyStatus(), base::Error::New(fmt::format("invalid replay action {}", base::Quote(action)))};
}

ReplayResult Manager::replayModel(const processing::ReprocessSelectors& selectors,
                                  std::string_view model_ref, const filebatch::Reporter& reporter,
                                  const config::WatchFolder& folder) {
  // History can be absent; nothing is read then.
  if (!hist_) return {EmptyStatus(), base::Error::New("history unavailable")};
  auto entries = hist_->ByWatchFolderID(folder.id);
  if (!entries.ok()) {
    base::Logf("watch folders: replay model {}: {}", safeFolderLogRef(folder),
               logsafe::ErrorSummary(entries.error()));
    return {EmptyStatus(), entries.error()};
  }
  auto specs = buildReplayModelSpecs(latestEntriesByPath(entries.value()), selectors, model_ref, folder);
  if (!specs.ok()) return {EmptyStatus(), specs.error()};
  // Nothing to rerun is not a failure: an empty status with no error.
  if (specs.value().empty()) return {EmptyStatus(), {}};
  return {runSpecs(specs.value(), reporter, folder), {}};
}

base::Result<std::vector<filebatch::FileSpec>> Manager::buildReplayModelSpecs(
    const std::vector<history::Entry>& entries, const processing::ReprocessSelectors& selectors,
    std::string_view model_ref, const config::WatchFolder& folder) {
  // The run id is computed once, so every spec in this replay shares one batch id.
  const std::string run_id = BatchRunID(folder.id, clock_->Now());
  // An explicit model wins; otherwise the folder's override is used, so "" with override " base "
  // gives "base".
  const std::string model = base::TrimSpace(model_ref).empty()
                                ? std::string(base::TrimSpace(folder.model_override))
                                : std::string(model_ref);
  std::vector<filebatch::FileSpec> specs;
  specs.reserve(entries.size());
  for (const auto& entry : entries) {
    const std::string path(base::TrimSpace(entry.ingestion.source_media_path));
    auto mode_snap = hist_->ModeSnapshotByID(entry.mode_snapshot_id);
    // A missing snapshot aborts the whole build, so no partial batch runs.
    if (!mode_snap.ok()) return mode_snap.error();
    auto repl_snap = hist_->ReplacementSnapshotByID(entry.replacement_snapshot_id);
    if (!repl_snap.ok()) return repl_snap.error();
    filebatch::FileSpec spec;
    const std::string base_name = base::filepath::Base(path);
    // Folder id plus base name, so "inbox" and "/m/talk.wav" give "inbox-talk.wav".
    spec.ID = folder.id + "-" + base_name;
    spec.Path = path;
    spec.DisplayName = base_name;
    spec.ModeRef = folder.mode_ref;
    spec.ModelOverride = model;
    spec.OutputDir = folder.output_dir;
    spec.OutputRelativePath = OutputRelativePath(folder.path, path);
    spec.ExportFormats = folder.export_formats;
    spec.Source = "transcribe";
    spec.Ingestion.batch_run_id = run_id;
    spec.Ingestion.file_job_id = spec.ID;
    spec.Ingestion.ingestion_kind = std::string(kKindModelReplay);
    spec.Ingestion.source_media_path = path;
    spec.Ingestion.watch_folder_id = folder.id;
    spec.Ingestion.replay_of_entry_id = entry.id;
    // The replay keeps the original entry, its two snapshots and the selectors to reprocess with.
    spec.Replay = filebatch::ReplaySpec{entry, std::move(mode_snap).value(),
                                        std::move(repl_snap).value(), selectors};
    specs.push_back(std::move(spec));
  }
  return specs;
}

}  // namespace talvor::watchfolders
