#pragma once

// A capture layer that plays given 16 kHz mono samples (a decoded WAV, a raw float file) as a
// microphone would: 160-frame blocks at real-time pace until they are used up. Every stream
// plays the samples from the start. Unpaced, the blocks follow each other at once; tests that
// must not wait in real time use that and wait for a stream to have delivered everything.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/backend.h"
#include "base/duration.h"

namespace talvor::audio {

inline constexpr std::size_t kFileBlockFrames = 160;

class FileBackend final : public CaptureBackend {
 public:
  // `name` is the one device's id and name.
  FileBackend(std::vector<float> samples, std::string name);

  // Native-endian 32-bit float samples, as "f32le" on this machine.
  static base::Result<std::shared_ptr<FileBackend>> FromRawFile(std::string_view path);

  // Applies to streams opened afterwards.
  void SetPaced(bool paced);
  // Waits until `streams` streams in all have delivered their last block; false after `timeout`.
  bool WaitDrained(int streams, base::Duration timeout);

  base::Result<std::vector<Device>> ListDevices() override;
  base::Result<std::unique_ptr<CaptureStream>> Open(const std::optional<std::string>& id,
                                                    DataCallback callback) override;

  struct Progress;  // shared with the streams

 private:

  std::shared_ptr<const std::vector<float>> samples_;
  std::string name_;
  std::shared_ptr<Progress> progress_;
};

}  // namespace talvor::audio
