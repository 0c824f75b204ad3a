#pragma once

// Records the microphone for dictation: one Capturer lives from start-up to exit. It collects
// mono float samples at 16 kHz while a dictation records, hands the recording over when it stops,
// and keeps the smoothed input levels the recording HUD draws.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/backend.h"
#include "audio/meter.h"
#include "audio/state.h"
#include "base/error.h"
#include "base/result.h"

namespace talvor::audio {

// Storage reserved again for the next recording: up to 60 seconds of samples. A larger buffer
// is not replaced.
inline constexpr std::size_t kKeptBufferSamples = 960'000;

class Capturer {
 public:
  // On this platform's capture layer. Fails with "audio: init context: ..." only when that
  // layer cannot be set up at all; a missing sound server is found by ListDevices and Start.
  static base::Result<std::unique_ptr<Capturer>> New();
  // On a given layer.
  static std::unique_ptr<Capturer> New(std::shared_ptr<CaptureBackend> backend);

  ~Capturer();
  Capturer(const Capturer&) = delete;
  Capturer& operator=(const Capturer&) = delete;

  // Does not wait for a recording being started.
  base::Result<std::vector<Device>> ListDevices();
  // None = the system default; used by the next Start.
  void SetDevice(std::optional<std::string> device_id);
  State CurrentState();

  base::Error Start();
  // Exactly 16 levels in 0..1, oldest first.
  MeterLevelsList MeterLevels();
  // The recorded samples, moved out to the caller; the next recording starts in fresh storage.
  base::Result<std::vector<float>> Stop();
  void Cancel();
  void SetIdle();
  // Releases an open device; the capturer is not used afterwards.
  void Close();

  // Test hooks: the recording buffer's storage, and the data callback itself.
  std::size_t BufferCapacityForTest();
  void DeliverForTest(std::span<const float> samples) { onData(samples); }

 private:
  explicit Capturer(std::shared_ptr<CaptureBackend> backend);

  void onData(std::span<const float> samples);
  void trimBufferLocked();
  // Takes the device out under mu_; the caller stops it outside.
  std::unique_ptr<CaptureStream> takeDeviceLocked();

  std::mutex mu_;
  State state_ = StateIdle;
  std::vector<float> buf_;
  std::optional<std::string> device_id_;
  meterState meter_;
  const std::shared_ptr<CaptureBackend> ctx_;
  std::unique_ptr<CaptureStream> device_;
};

}  // namespace talvor::audio
