#pragma once

// The transcription worker: turns the samples of one stopped recording into delivered text. It
// transcribes the recording window by window, stitches the pieces, runs the text pipeline,
// pastes the result (a quick capture goes to the inbox instead), and has a history task store
// the entry. Its finish ends the processing phase the stop began: the session is released, the
// dictation state cleared and the HUD hidden before the capturer returns to idle, so a dictation
// the event loop starts as soon as it sees idle is never touched by this finish.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/dictation_state.h"
#include "app/llm_setup.h"
#include "app/transcriber_slot.h"
#include "app/worker_group.h"
#include "base/clock.h"
#include "mode/mode.h"
#include "processing/pipeline.h"

namespace talvor::audio {
class Capturer;
}
namespace talvor::config {
class Manager;
}
namespace talvor::history {
class Log;
}
namespace talvor::ui {
class RecordingHUD;
}

namespace talvor::app {

inline constexpr std::int64_t kSampleRate = 16'000;
inline constexpr std::string_view kCaptureDictation = "dictation";
inline constexpr std::string_view kCaptureQuick = "quick_capture";

inline constexpr std::string_view kQuickCaptureNotSaved =
    "Quick capture couldn't be saved to history. The text was copied to the clipboard.";

// What a delivery works with; everything outlives the workers it starts.
struct DeliveryDeps {
  const config::Manager* cfg = nullptr;
  TranscriberSlot* transcriber = nullptr;
  audio::Capturer* capturer = nullptr;
  ui::RecordingHUD* hud = nullptr;
  history::Log* history = nullptr;  // may be absent
  DictationState* state = nullptr;
  std::function<void()> menu_refresh;
  std::function<void()> history_menu_refresh;
  Desktop desktop;
  WorkerGroup* workers = nullptr;  // the history task is spawned here
  const LLMClientFactory* llm_clients = nullptr;  // DefaultLLMClients()
  const base::Clock* clock = nullptr;              // base::SystemClock()
};

// One accepted recording, as the stop hands it over.
struct TranscriptionJob {
  mode::Mode mode;          // the mode as configured
  bool cleanup_flag = false;  // the menu's clean-up flag when the recording stopped
  std::vector<float> samples;  // as accepted by the recording guard
  std::string capture_mode;    // "dictation" or "quick_capture"
  std::int64_t captured = 0;   // samples recorded before the guard trimmed or cut them
};

// Runs the whole delivery on the calling thread, finish included.
void runTranscription(const DeliveryDeps& deps, TranscriptionJob job);

// What the history task is given.
struct HistoryJob {
  processing::Result result;
  processing::Options options;
  std::string capture_mode;
  std::int64_t captured = 0;
};

// Stores the entry; a quick capture that cannot be stored ends on the clipboard, with a
// notification. Refreshes the history menu in every case.
void runHistoryTask(const DeliveryDeps& deps, const HistoryJob& job);

// The duration of a recording of `captured` samples, in whole milliseconds.
inline std::int64_t capturedMillis(std::int64_t captured) { return captured * 1000 / kSampleRate; }

}  // namespace talvor::app
