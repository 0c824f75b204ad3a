#pragma once

// The progress records of a batch and its files, as the settings page and the command line read
// them. A batch holds its file statuses as shared immutable values: a change replaces one
// file's value, so copying a status for a reporter costs one pointer per file.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "fileexport/fileexport.h"

namespace talvor::filebatch {

inline constexpr std::string_view kStageQueued = "queued";
inline constexpr std::string_view kStageDecoding = "decoding";
inline constexpr std::string_view kStageTranscribing = "transcribing";
inline constexpr std::string_view kStageCleaningUp = "cleaning_up";
inline constexpr std::string_view kStageDone = "done";
inline constexpr std::string_view kStageError = "error";

struct FileResult {
  std::string Text;
  std::string UsedMode;
  std::string Model;
  bool UsedOverride = false;
  std::vector<fileexport::Artifact> Artifacts;  // left out of JSON when empty

  base::json::Value ToJSON() const;
};

struct FileStatus {
  std::string ID;
  std::string Path;
  std::string Name;
  std::string Stage;
  double Progress = 0;
  std::string Message;  // left out when empty
  bool Done = false;
  std::string Error;  // left out when empty
  // The failure itself beside its text, so callers can still match its typed payloads and
  // sentinels; never written to JSON.
  base::Error Err;
  std::optional<FileResult> Result;
  std::string StartedAt;   // RFC 3339, left out when empty
  std::string FinishedAt;  // RFC 3339, left out when empty

  base::json::Value ToJSON() const;
};

using FileStatusPtr = std::shared_ptr<const FileStatus>;

struct BatchStatus {
  std::string ID;
  std::string Stage;
  double Progress = 0;
  std::string Message;
  std::int64_t Total = 0;
  std::int64_t Completed = 0;
  std::int64_t Succeeded = 0;
  std::int64_t Failed = 0;
  bool Done = false;
  std::string Error;
  std::vector<FileStatusPtr> Files;
  bool NullFiles = false;  // "files": null instead of [] (the empty status of a replay)
  std::string StartedAt;
  std::string FinishedAt;

  base::json::Value ToJSON() const;
};

// RFC 3339 with seconds, in the local zone with its offset.
std::string FormatStatusTime(const base::Time& t);

}  // namespace talvor::filebatch
