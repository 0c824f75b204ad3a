/*
 * Produces fake batch runs for the web harness so pages can show progress without real
 * transcription. Run walks each named file through decoding, transcribing and cleaning-up,
 * reporting the whole batch status after every step, fails any file whose name contains "fail",
 * and ends with an overall stage, message and finish time. FakeTranscribe runs uploads and, when
 * asked, stores each success in the history log; FakeReplay runs one fixed file for a folder and
 * stores nothing. Everything runs synchronously on the caller's thread.
 */
#include "fake_jobs.h"

#include <memory>
#include <string>
#include <vector>

#include "base/time.h"
#include "filebatch/status.h"
#include "history/entry.h"
#include "history/log.h"

namespace talvor::webharness {
namespace {

using filebatch::BatchStatus;
using filebatch::FileStatus;

struct Named {
  std::string path;
  std::string name;
};

// Runs the files in order; `done(i, text)` is told of each success.
ui::JobOutcome Run(std::string id, const std::vector<Named>& files, const std::string& mode,
                   const std::string& model, const ui::ProgressFunc& progress,
                   const std::function<void(const Named&, const std::string&)>& done) {
  BatchStatus st;
  st.ID = std::move(id);
  st.Stage = std::string(filebatch::kStageQueued);
  st.Total = static_cast<std::int64_t>(files.size());
  st.StartedAt = filebatch::FormatStatusTime(base::Now());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto f = std::make_shared<FileStatus>();
    f->ID = "file-" + std::to_string(i + 1);
    f->Path = files[i].path;
    f->Name = files[i].name;
    f->Stage = std::string(filebatch::kStageQueued);
    st.Files.push_back(std::move(f));
  }
  progress(st);
  // Divisor for batch progress, never zero even for an empty list.
  const double n = files.empty() ? 1 : static_cast<double>(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Works on a copy and stores a new object at each step, so any copy of an earlier status keeps
    // its values.
    FileStatus f = *st.Files[i];
    int step = 0;
    for (std::string_view stage : {filebatch::kStageDecoding, filebatch::kStageTranscribing,
                                   filebatch::kStageCleaningUp}) {
      f.Stage = std::string(stage);
      // Stages reach 0.25, 0.5 and 0.75; for the second of two files at transcribing the batch
      // shows (1 + 0.5) / 2 = 0.75.
      f.Progress = (++step) / 4.0;
      st.Stage = f.Stage;
      st.Progress = (static_cast<double>(i) + f.Progress) / n;
      st.Message = "Working on " + f.Name;
      st.Files[i] = std::make_shared<FileStatus>(f);
      progress(st);
    }
    f.Done = true;
    f.Progress = 1;
    f.FinishedAt = filebatch::FormatStatusTime(base::Now());
    // Any name containing "fail", such as "fail.wav", gives an error stage and counts as failed.
    if (files[i].name.find("fail") != std::string::npos) {
      f.Stage = std::string(filebatch::kStageError);
      f.Error = "decode audio: unsupported file";
      ++st.Failed;
    } else {
      f.Stage = std::string(filebatch::kStageDone);
      filebatch::FileResult r;
      r.Text = "Transcript of " + f.Name;
      // A blank mode or model falls back to "Standard" or "small" in the result.
      r.UsedMode = mode.empty() ? "Standard" : mode;
      r.Model = model.empty() ? "small" : model;
      f.Result = std::move(r);
      ++st.Succeeded;
      // Only successes reach `done`.
      done(files[i], f.Result->Text);
    }
    ++st.Completed;
    st.Files[i] = std::make_shared<FileStatus>(f);
    progress(st);
  }
  st.Done = true;
  st.Progress = 1;
  // One failure is enough for the batch to end in the error stage, with the failure count as both
  // message and error.
  st.Stage = std::string(st.Failed > 0 ? filebatch::kStageError : filebatch::kStageDone);
  st.Message = st.Failed > 0 ? std::to_string(st.Failed) + " file(s) failed" : "Finished";
  if (st.Failed > 0) st.Error = st.Message;
  st.FinishedAt = filebatch::FormatStatusTime(base::Now());
  progress(st);
  return {st, {}};
}

}  // namespace

ui::TranscribeFunc FakeTranscribe(history::Log& log) {
  // The log is captured by reference and must outlive the returned function.
  return [&log](const std::vector<ui::TranscribeUpload>& uploads, const ui::TranscribeOptions& options,
                const ui::ProgressFunc& progress) {
    std::vector<Named> files;
    for (const auto& u : uploads) files.push_back({u.Path, u.Name});
    return Run("upload-batch", files, options.ModeName, options.RequestedModel, progress,
               [&](const Named& f, const std::string& text) {
                 // Nothing is saved unless the request asked for history.
                 if (!options.SaveHistory) return;
                 history::Entry e;
                 e.mode_id = "standard";
                 e.mode_name = "Standard";
                 e.source = "transcribe";
                 e.raw_text = e.replacement_text = e.processed_text = text;
                 e.ingestion.ingestion_kind = "upload";
                 // The upload's display name, not its path, is stored as the source.
                 e.ingestion.source_media_path = f.name;
                 (void)log.AddEntry(e, 0);
               });
  };
}

ui::WatchFolderReplayFunc FakeReplay() {
  return [](std::string_view folder_id, const ui::WatchFolderReplayRequest& request,
            const ui::ProgressFunc& progress) {
    // One fixed memo per folder, with the requested mode and model passed through and no history
    // written.
    return Run("replay-" + std::string(folder_id), {{std::string(folder_id) + "/memo.m4a", "memo.m4a"}},
               request.ModeRef, request.ModelRef, progress, [](const Named&, const std::string&) {});
  };
}

}  // namespace talvor::webharness
