// Mode replays: a folder's saved transcripts through the text pipeline again with the folder's
// new mode, stored as new entries. Nothing is transcribed and no export is written.

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/manager.h"
#include "logsafe/logsafe.h"
#include "watchfolders/folder_media.h"
#include "watchfolders/manager.h"

namespace talvor::watchfolders {
namespace {

// A null reporter just means nobody follows progress.
void Report(const filebatch::Reporter& reporter, const filebatch::BatchStatus& status) {
  if (reporter) reporter(status);
}

// The job id of a mode replay: "<folder id>-reprocess-<stamp>".
std::string ReprocessJobID(std::string_view folder_id, const base::Time& now) {
  // This strips the "<id>-" prefix from the run id: for folder "inbox", the stamp starts at index
  // 6. It depends on BatchRunID starting with the folder id and one separator.
  const std::string run = BatchRunID(folder_id, now);  // "<id>-<stamp>"
  return std::string(folder_id) + "-reprocess-" + run.substr(folder_id.size() + 1);
}

}  // namespace

// Builds a queued status with one file per entry, with ids like "entry-7". An entry with an empty
// path is named "History #7" instead of a file name.
filebatch::BatchStatus newReplayStatus(std::string_view folder_id,
                                       const std::vector<history::Entry>& entries,
                                       const base::Time& now) {
  filebatch::BatchStatus s;
  s.ID = ReprocessJobID(folder_id, now);
  s.Stage = std::string(filebatch::kStageQueued);
  s.Message = "Reprocessing saved transcripts...";
  s.Total = static_cast<std::int64_t>(entries.size());
  s.StartedAt = filebatch::FormatStatusTime(now);
  s.Files.reserve(entries.size());
  for (const history::Entry& e : entries) {
    auto f = std::make_shared<filebatch::FileStatus>();
    f->ID = fmt::format("entry-{}", e.id);
    f->Path = std::string(base::TrimSpace(e.ingestion.source_media_path));
    f->Name = f->Path.empty() ? fmt::format("History #{}", e.id) : base::filepath::Base(f->Path);
    f->Stage = std::string(filebatch::kStageQueued);
    f->Message = "Queued";
    s.Files.push_back(std::move(f));
  }
  return s;
}

void updateReplayStatus(filebatch::BatchStatus& status, std::size_t i, std::string_view stage,
                        std::string_view message, std::string_view error,
                        std::optional<filebatch::FileResult> result, bool done, double progress,
                        const base::Time& now, const filebatch::Reporter& reporter) {
  // The file status is copied and its pointer replaced, so an earlier copy of the BatchStatus
  // still sees the old FileStatus.
  auto f = std::make_shared<filebatch::FileStatus>(*status.Files[i]);
  f->Stage = std::string(stage);
  f->Message = std::string(message);
  f->Error = std::string(error);
  f->Result = std::move(result);
  f->Done = done;
  f->Progress = progress;
  // A file that finishes without ever getting a non-final update takes the batch's start time;
  // otherwise its first non-final update stamps StartedAt.
  if (done) {
    f->FinishedAt = filebatch::FormatStatusTime(now);
    if (f->StartedAt.empty()) f->StartedAt = status.StartedAt;
  } else if (f->StartedAt.empty()) {
    f->StartedAt = filebatch::FormatStatusTime(now);
  }
  status.Files[i] = std::move(f);

  // The totals are recomputed from every file on each call. A done file counts as succeeded only
  // if its trimmed Error is empty.
  status.Completed = status.Succeeded = status.Failed = 0;
  double sum = 0;
  const filebatch::FileStatus* last_open = nullptr;
  for (const auto& file : status.Files) {
    sum += file->Progress;
    if (file->Done) {
      ++status.Completed;
      if (base::TrimSpace(file->Error).empty()) {
        ++status.Succeeded;
      } else {
        ++status.Failed;
      }
    } else {
      last_open = file.get();
    }
  }
  // Progress is the mean over files: 1, 0.6 and 0 give about 0.53.
  status.Progress = status.Files.empty() ? 0 : sum / static_cast<double>(status.Files.size());
  // The batch shows the stage of the last unfinished file; once all are done it keeps the previous
  // values until finalizeReplayStatus.
  if (last_open) {
    status.Stage = last_open->Stage;
    status.Message = last_open->Message;
  }
  Report(reporter, status);
}

void finalizeReplayStatus(filebatch::BatchStatus& status, const base::Time& now,
                          const filebatch::Reporter& reporter) {
  status.Done = true;
  status.FinishedAt = filebatch::FormatStatusTime(now);
  status.Stage = std::string(filebatch::kStageDone);
  // Zero failures, including zero entries, reads "Completed."; all failed is an error stage; a mix
  // such as 2 failed and 1 succeeded reads "Completed with 2 failure(s)."
  if (status.Failed == 0) {
    status.Message = "Completed.";
  } else if (status.Succeeded == 0) {
    status.Stage = std::string(filebatch::kStageError);
    status.Error = "All reruns failed.";
    status.Message = "All reruns failed.";
  } else {
    status.Message = fmt::format("Completed with {} failure(s).", status.Failed);
  }
  Report(reporter, status);
}

ReplayResult Manager::replayMode(const processing::ReprocessSelectors& selectors,
                                 const filebatch::Reporter& reporter,
                                 const config::WatchFolder& folder) {
  filebatch::BatchStatus empty;
  empty.NullFiles = true;
  if (!hist_) return {empty, base::Error::New("history unavailable")};
  auto all = hist_->ByWatchFolderID(folder.id);
  if (!all.ok()) {
    base::Logf("watch folders: replay mode {}: {}", safeFolderLogRef(folder),
               logsafe::ErrorSummary(all.error()));
    return {empty, all.error()};
  }
  const std::vector<history::Entry> entries = latestEntriesByPath(all.value());
  filebatch::BatchStatus status = newReplayStatus(folder.id, entries, clock_->Now());
  // The queued status is reported once before any entry is worked on.
  Report(reporter, status);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A closing manager stops between entries; what was stored stays.
    if (ctx_.Err()) break;
    auto stored = replayModeEntry(entries[i], selectors, folder, status, i, reporter);
    if (!stored.ok()) {
      // The file keeps the message of the step it reached and records the error; the remaining
      // entries still run.
      updateReplayStatus(status, i, filebatch::kStageError, status.Files[i]->Message,
                         stored.error().message(), std::nullopt, true, 1, clock_->Now(), reporter);
      continue;
    }
    std::function<void()> changed;
    {
      std::lock_guard lock(mu_);
      // The history callback is copied under mu_ and called after the lock is released, so mu_ is
      // not held while it runs.
      changed = history_fn_;
    }
    if (changed) changed();
    const std::string model(base::TrimSpace(folder.model_override));
    filebatch::FileResult result;
    result.Text = stored.value().processed_text;
    result.UsedMode = stored.value().mode_name;
    result.Model = model;
    // The result's model comes from the folder's trimmed override, and an override counts as used
    // only when that is non-empty.
    result.UsedOverride = !model.empty();
    updateReplayStatus(status, i, filebatch::kStageDone, "Reprocess complete.", "", std::move(result), true, 1,
                       clock_->Now(), reporter);
  }
  finalizeReplayStatus(status, clock_->Now(), reporter);
  return {std::move(status), {}};
}

base::Result<history::Entry> Manager::replayModeEntry(const history::Entry& entry,
                                                      const processing::ReprocessSelectors& selectors,
                                                      const config::WatchFolder& folder,
                                                      filebatch::BatchStatus& status, std::size_t i,
                                                      const filebatch::Reporter& reporter) {
  // Progress is set to 0.2 while the snapshots load and 0.6 while reprocessing. Errors are
  // returned to replayMode, which marks the file failed.
  updateReplayStatus(status, i, filebatch::kStageCleaningUp, "Loading saved snapshots...", "", std::nullopt, false,
                     0.2, clock_->Now(), reporter);
  auto mode_snap = hist_->ModeSnapshotByID(entry.mode_snapshot_id);
  if (!mode_snap.ok()) return mode_snap.error();
  auto repl_snap = hist_->ReplacementSnapshotByID(entry.replacement_snapshot_id);
  if (!repl_snap.ok()) return repl_snap.error();
  updateReplayStatus(status, i, filebatch::kStageCleaningUp, "Reprocessing...", "", std::nullopt, false, 0.6,
                     clock_->Now(), reporter);

  processing::ReprocessRequest req;
  req.entry = entry;
  req.mode_snapshot = std::move(mode_snap).value();
  req.replacement_snapshot = std::move(repl_snap).value();
  // Without a config, 0 is passed to Add as the entry limit.
  int max_entries = 0;
  if (cfg_ != nullptr) {
    req.modes = cfg_->Modes();
    req.global_replacements = cfg_->Replacements();
    req.mode_packages = cfg_->ModePackages();
    req.rule_packages = cfg_->RulePackages();
    req.global_language = cfg_->Language();
    max_entries = static_cast<int>(cfg_->MaxHistoryEntries());
  }
  {
    // The LLM settings are read together under one shared lock, so they always come from the same
    // update.
    std::shared_lock lock(llm_mu_);
    req.llm_client = llm_client_;
    req.default_prompt = default_prompt_;
    req.llm_provider = llm_provider_;
    req.llm_model = llm_model_;
  }
  req.selectors = selectors;
  auto reprocessed = processing::ReprocessEntry(req, *clock_);
  if (!reprocessed.ok()) {
    base::Logf("watch folders: replay mode {} entry {}: {}", safeFolderLogRef(folder), entry.id,
               logsafe::ErrorSummary(reprocessed.error()));
    return reprocessed.error();
  }
  history::Entry fresh = std::move(reprocessed).value().entry;
  // The ingestion metadata is cleared before the replay fields are set, so no batch ids from the
  // original run carry over.
  fresh.ingestion = history::IngestionMetadata{};
  fresh.ingestion.ingestion_kind = std::string(kKindModeReplay);
  fresh.ingestion.source_media_path = entry.ingestion.source_media_path;
  fresh.ingestion.watch_folder_id = folder.id;
  fresh.ingestion.replay_of_entry_id = entry.id;
  if (base::Error err = hist_->Add(fresh, max_entries)) {
    base::Logf("watch folders: replay mode {} history add: {}", safeFolderLogRef(folder),
               logsafe::ErrorSummary(err));
    return err;
  }
  return fresh;
}

}  // namespace talvor::watchfolders
