#pragma once

// DictationState: what the current dictation records with and shows. The event loop changes it;
// the transcription worker clears it when a dictation ends while the loop may be reading it, so
// it is guarded by a mutex of its own and handed out as a copy, never as a reference.

#include <mutex>
#include <optional>
#include <string>

#include "mode/mode.h"
#include "ui/tray_status.h"

namespace talvor::app {

struct DictationFields {
  mode::Mode Mode;            // all fields empty when no dictation is under way
  ui::TrayStatus Status;      // empty when none
  std::optional<bool> LLMOverride;  // set only by a control start that names an LLM mode
  std::string CaptureMode;    // "dictation" or "quick_capture"; empty when none
};

class DictationState {
 public:
  DictationFields Snapshot() const {
    std::lock_guard lock(mu_);
    return fields_;
  }
  void Set(DictationFields fields) {
    std::lock_guard lock(mu_);
    fields_ = std::move(fields);
  }
  // Changes some fields in one step.
  template <class F>
  void Update(F&& change) {
    std::lock_guard lock(mu_);
    change(fields_);
  }
  std::optional<bool> LLMOverride() const {
    std::lock_guard lock(mu_);
    return fields_.LLMOverride;
  }
  // Back to all empty: mode, status, LLM override and capture mode.
  void Clear() { Set(DictationFields{}); }

 private:
  mutable std::mutex mu_;
  DictationFields fields_;
};

}  // namespace talvor::app
