#pragma once

// The Transcriber owns one loaded model file. It unloads the model after an idle time without
// sessions and reloads it on demand; a session (from the start of a dictation to the end of its
// transcription) keeps the model loaded. One lock serialises every operation, recognition and
// model loads included; the idle timer fires on a timer worker and takes the same lock, and a
// sequence number tells it whether its arming still applies.

#include <cstdint>
#include <memory>
#include <string>

#include "base/duration.h"
#include "base/error.h"
#include "base/result.h"
#include "base/timer.h"
#include "transcribe/bridge.h"
#include "transcribe/runtime_model.h"

namespace talvor::transcribe {

struct TranscriberOptions {
  RecogBridge* bridge = nullptr;         // DefaultBridge()
  base::TimerFactory* timers = nullptr;  // base::SystemTimers()
};

class Transcriber final : public RuntimeModel {
 public:
  // Loads the model file at once and arms the idle timer; zero `timeout` never unloads.
  // "transcribe: load model <safe path label>: <reason>".
  static base::Result<std::unique_ptr<Transcriber>> New(const std::string& path,
                                                        base::Duration timeout,
                                                        TranscriberOptions options = {});

  // Closes the model; a timer firing later finds nothing to do.
  ~Transcriber() override;
  Transcriber(const Transcriber&) = delete;
  Transcriber& operator=(const Transcriber&) = delete;

  bool AcquireSession() override;
  void ReleaseSession() override;
  base::Error EnsureLoaded() override;
  bool IsLoaded() const;
  void SetTimeout(base::Duration timeout);
  // Loads `path` before the old model is closed; on failure the old one stays in use.
  base::Error Swap(const std::string& path);
  void Close() override;
  base::Result<std::string> Transcribe(const TranscribeRequest& req) override;
  base::Result<TranscriptResult> TranscribeDetailed(const TranscribeRequest& req) override;

  // Silences the recogniser's log messages for the rest of the process.
  static void SuppressLogs(RecogBridge& bridge = DefaultBridge());

  struct State;  // shared with pending timer callbacks

 private:
  explicit Transcriber(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace talvor::transcribe
