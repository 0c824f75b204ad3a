#pragma once

// A scripted recogniser bridge for tests: nothing is recognised; each run answers with the next
// scripted answer. It counts model loads and frees, keeps the parameters of every run, and can
// hold runs until the test lets them go. Thread-safe.
//
// Other executables load it from an answers file (TALVOR_TEST_RECOGNISER=<file>), JSON:
//
//   {
//     "multilingual": true,            optional, default true
//     "languages": ["en", "de"],       optional: the codes taken as known; default: the common
//                                      whisper codes (kDefaultLanguages)
//     "load_error": "text",            optional: every model load fails with this text
//     "context_error": "text",         optional: every new context fails with this text
//     "answers": [                     one per run, in order; the last one repeats
//       {"segments": [{"t0": 0, "t1": 150, "text": " Hello"}], "progress": [50, 100]},
//       {"error": "failed to process audio"}
//     ]
//   }
//
// t0 and t1 are hundredths of a second, as the real recogniser gives them; "text" is the
// segment's raw text. An answer with "error" fails its run with that text (segments are then
// ignored). Without answers every run succeeds with no segments. Unknown keys are refused.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/duration.h"
#include "base/result.h"
#include "transcribe/bridge.h"

namespace talvor::testing {

struct ScriptedAnswer {
  std::vector<transcribe::RecogSegment> segments;
  std::vector<int> progress;  // percentages handed to the progress function, in order
  std::string error;          // non-empty: the run fails with this text
};

// What one run was asked to do.
struct RecordedRun {
  std::string model_path;  // the file of the model that ran
  size_t samples = 0;
  std::string language;
  bool translate = false;
  std::optional<std::string> prompt;
  int threads = 0;
  bool has_progress = false;
};

extern const std::vector<std::string> kDefaultLanguages;

class ScriptedRecogniser final : public transcribe::RecogBridge {
 public:
  ScriptedRecogniser();
  ~ScriptedRecogniser() override;

  // Reads an answers file (format above); errors name the file.
  static base::Result<std::unique_ptr<ScriptedRecogniser>> FromFile(const std::string& path);
  static base::Result<std::unique_ptr<ScriptedRecogniser>> FromJSON(std::string_view text);

  // Script.
  void AddAnswer(ScriptedAnswer answer);
  void AddText(std::string text);  // one segment 0-100 with this text
  void SetMultilingual(bool multilingual);
  void SetLanguages(std::set<std::string> codes);
  void FailLoad(std::string message);        // "" loads again
  void FailNewContext(std::string message);  // "" succeeds again
  // While blocked, every run waits at its start until Unblock.
  void Block();
  void Unblock();
  // Waits in real time until `count` runs are waiting or running; false after `timeout`.
  bool WaitRunning(int count, base::Duration timeout);

  // Observations.
  int loads() const;
  int frees() const;
  int live_models() const;
  bool suppressed() const;
  std::vector<RecordedRun> runs() const;
  // "load <path>", "free <path>", "run <path>" in the order they happened.
  std::vector<std::string> events() const;

  // transcribe::RecogBridge
  base::Result<std::unique_ptr<transcribe::RecogModel>> Load(const std::string& path) override;
  bool KnownLanguage(std::string_view code) const override;
  void SuppressLogs() override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace talvor::testing
