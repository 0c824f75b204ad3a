#pragma once

// The functions through which the runtime supplies the long work of the settings service:
// uploaded files run as one batch, and watched-folder replays. Each runs its whole job before it
// returns, reports a copy of the batch status after every change, and gives the final status.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "filebatch/status.h"

namespace talvor::ui {

// One uploaded file: the temporary copy and the file name the page sent.
struct TranscribeUpload {
  std::string Path;
  std::string Name;
};

struct TranscribeOptions {
  std::string ModeName;
  std::string RequestedModel;
  std::string OutputDir;
  std::vector<std::string> Formats;  // export format names
  bool SaveHistory = false;
  bool EnableLLM = false;
};

// The body of a replay request; the watched-folder replay checks the values.
struct WatchFolderReplayRequest {
  std::string Action;  // "retranscribe" or "reprocess"
  std::string ModeSource;
  std::string ModeRef;
  std::string ReplacementSource;
  std::string LLMMode;
  std::string ModelRef;
};

using ProgressFunc = std::function<void(const filebatch::BatchStatus&)>;

// The final status and, when the job failed as a whole, an error.
struct JobOutcome {
  filebatch::BatchStatus status;
  base::Error err;
};

using TranscribeFunc = std::function<JobOutcome(const std::vector<TranscribeUpload>& uploads,
                                                const TranscribeOptions& options,
                                                const ProgressFunc& progress)>;

using WatchFolderReplayFunc =
    std::function<JobOutcome(std::string_view folder_id, const WatchFolderReplayRequest& request,
                             const ProgressFunc& progress)>;

}  // namespace talvor::ui
