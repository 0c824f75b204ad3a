#pragma once

// The capture layer under the capturer: lists input devices and opens a mono 32-bit float
// 16 kHz capture stream on one of them. The Linux layer records through PulseAudio; tests use
// testing::ManualBackend, and FileBackend replays samples at real-time pace.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::audio {

struct Device {
  std::string id;    // handed back to Open unchanged (PulseAudio: the source name)
  std::string name;  // for people; the runtime matches devices by it
};

// Called on the stream's own thread with the samples of one period. It may take locks: the
// layer holds none of its own while it calls.
using DataCallback = std::function<void(std::span<const float> samples)>;

class CaptureStream {
 public:
  // Destroying a stream releases it; a started stream is stopped first.
  virtual ~CaptureStream() = default;
  virtual base::Error Start() = 0;
  // Returns only after the last callback has returned; none runs afterwards.
  virtual void Stop() = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual base::Result<std::vector<Device>> ListDevices() = 0;
  // Opens a stream on the device (none: the system default) without starting it. An unknown
  // device or an unreachable sound system fails with a text beginning "No device".
  virtual base::Result<std::unique_ptr<CaptureStream>> Open(const std::optional<std::string>& id,
                                                            DataCallback callback) = 0;
};

// This platform's layer (PulseAudio on Linux). Needs no sound server to be created.
base::Result<std::shared_ptr<CaptureBackend>> NewSystemBackend();

}  // namespace talvor::audio
