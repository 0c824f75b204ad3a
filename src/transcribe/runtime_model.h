#pragma once

// The transcription interface every user of a loaded model sees, with its request and result
// records. Samples are mono floats at 16 kHz; segment times are in steps of 10 ms.

#include <functional>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/error.h"
#include "base/result.h"

namespace talvor::transcribe {

// The recogniser's progress in percent (0 to 100), called while it runs.
using ProgressFunc = std::function<void(int percent)>;

struct TranscribeRequest {
  std::vector<float> Samples;
  std::string Language;  // a whisper code such as "en"; empty or "auto" detects
  bool Translate = false;
  std::vector<std::string> Vocabulary;
  ProgressFunc Progress;  // may be empty
};

struct TranscriptSegment {
  base::Duration Start;
  base::Duration End;
  std::string Text;  // without surrounding white space

  friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

struct TranscriptResult {
  std::string Text;
  std::vector<TranscriptSegment> Segments;
};

class RuntimeModel {
 public:
  virtual ~RuntimeModel() = default;

  // Counts one more session and stops idle unloading; whether a model is loaded. A caller that
  // gets false calls EnsureLoaded next.
  virtual bool AcquireSession() = 0;
  virtual void Close() = 0;
  virtual base::Error EnsureLoaded() = 0;
  // Ends one session; without one it does nothing.
  virtual void ReleaseSession() = 0;
  virtual base::Result<std::string> Transcribe(const TranscribeRequest& req) = 0;
  virtual base::Result<TranscriptResult> TranscribeDetailed(const TranscribeRequest& req) = 0;
};

}  // namespace talvor::transcribe
