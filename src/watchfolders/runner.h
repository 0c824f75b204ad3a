#pragma once

// What the manager hands to the batch service, and the narrow interface it holds the service
// by: one file description per path, run one after another, with a signal that asks the batch to
// stop before its next file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/stop_signal.h"
#include "history/entry.h"

namespace talvor::watchfolders {

struct FileJob {
  std::string ID;
  std::string Path;
  std::string DisplayName;
  std::string ModeRef;
  std::string ModelOverride;
  std::string OutputDir;
  std::string OutputRelativePath;
  std::vector<std::string> ExportFormats;
  std::optional<bool> EnableLLM;
  std::string Source = "transcribe";
  history::IngestionMetadata Ingestion;
};

// The part of a finished batch the manager looks at.
struct FileOutcome {
  std::string Name;
  std::string Path;
  std::string Error;  // blank when the file succeeded
};

struct BatchOutcome {
  std::int64_t Failed = 0;
  std::vector<FileOutcome> Files;
};

class Runner {
 public:
  virtual ~Runner() = default;
  // Runs the files in order on the caller's thread; `stop` closed means no further file starts.
  virtual BatchOutcome Run(const base::StopSignal& stop, std::string_view job_id,
                           const std::vector<FileJob>& jobs) = 0;
};

}  // namespace talvor::watchfolders
