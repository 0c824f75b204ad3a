#pragma once

// The recogniser underneath the transcriber: load a model file, run one full transcription with
// the transcriber's parameters, read the segments, check language codes, silence the library's
// log. Locking, joining and error texts stay in the Transcriber. The build's own bridge is the
// whisper.cpp binding when whisper.cpp was found at build time, else one whose loads fail.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "transcribe/runtime_model.h"

namespace talvor::transcribe {

struct RecogParams {
  std::string language;               // a code, or "auto" to detect
  bool translate = false;
  std::optional<std::string> prompt;  // the initial prompt, or none
  int threads = 1;
  ProgressFunc progress;              // may be empty
};

struct RecogSegment {
  int64_t t0 = 0;  // hundredths of a second
  int64_t t1 = 0;
  std::string text;  // as the recogniser wrote it
};

// One transcription's state; discarded after the run.
class RecogContext {
 public:
  virtual ~RecogContext() = default;
  virtual base::Error Run(std::span<const float> samples, const RecogParams& params) = 0;
  // The segments of the last successful run, in order.
  virtual std::vector<RecogSegment> Segments() const = 0;
};

// A loaded model; destroying it frees the model.
class RecogModel {
 public:
  virtual ~RecogModel() = default;
  virtual bool Multilingual() const = 0;
  virtual base::Result<std::unique_ptr<RecogContext>> NewContext() = 0;
};

class RecogBridge {
 public:
  virtual ~RecogBridge() = default;
  // Called after the transcriber has checked that the file exists.
  virtual base::Result<std::unique_ptr<RecogModel>> Load(const std::string& path) = 0;
  virtual bool KnownLanguage(std::string_view code) const = 0;
  // Drops every log message of the recogniser from now on.
  virtual void SuppressLogs() = 0;
};

// The process's bridge: the one installed with SetDefaultBridge, else this build's own. Lives
// for the whole process.
RecogBridge& DefaultBridge();
// Replaces the process's bridge (the test-hook build installs a scripted one); nullptr
// restores the build's own. The bridge must outlive every use.
void SetDefaultBridge(RecogBridge* bridge);
// The build's own bridge: the whisper.cpp binding or the unavailable one.
RecogBridge& BuiltinBridge();

// The text of every load on a build without whisper.cpp.
inline constexpr std::string_view kUnavailableMessage =
    "speech recognition is unavailable in this build (whisper.cpp was not found at build time)";

}  // namespace talvor::transcribe
