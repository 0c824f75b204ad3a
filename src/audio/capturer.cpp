#include "audio/capturer.h"

#include <utility>

namespace talvor::audio {

base::Result<std::unique_ptr<Capturer>> Capturer::New() {
  auto backend = NewSystemBackend();
  if (!backend.ok()) return base::Wrap(backend.error(), "audio: init context");
  return New(*std::move(backend));
}

std::unique_ptr<Capturer> Capturer::New(std::shared_ptr<CaptureBackend> backend) {
  return std::unique_ptr<Capturer>(new Capturer(std::move(backend)));
}

Capturer::Capturer(std::shared_ptr<CaptureBackend> backend) : ctx_(std::move(backend)) {}

Capturer::~Capturer() { Close(); }

base::Result<std::vector<Device>> Capturer::ListDevices() {
  auto devices = ctx_->ListDevices();
  if (!devices.ok()) return base::Wrap(devices.error(), "audio: list devices");
  return devices;
}

void Capturer::SetDevice(std::optional<std::string> device_id) {
  std::lock_guard lock(mu_);
  device_id_ = std::move(device_id);
}

State Capturer::CurrentState() {
  std::lock_guard lock(mu_);
  return state_;
}

base::Error Capturer::Start() {
  // Held throughout: a callback of the new device waits here and then sees the recording state.
  std::lock_guard lock(mu_);
  if (state_ != StateIdle) {
    return base::Errorf("audio: cannot start, current state: {}", static_cast<int>(state_));
  }
  buf_.clear();
  meter_.reset();
  auto device = ctx_->Open(device_id_, [this](std::span<const float> samples) { onData(samples); });
  if (!device.ok()) return base::Wrap(device.error(), "audio: init device");
  std::unique_ptr<CaptureStream> stream = *std::move(device);
  if (base::Error err = stream->Start()) {
    stream.reset();
    return base::Wrap(err, "audio: start device");
  }
  device_ = std::move(stream);
  state_ = StateRecording;
  return {};
}

MeterLevelsList Capturer::MeterLevels() {
  std::lock_guard lock(mu_);
  return meter_.levels();
}

base::Result<std::vector<float>> Capturer::Stop() {
  std::unique_ptr<CaptureStream> device;
  {
    std::lock_guard lock(mu_);
    if (state_ != StateRecording) {
      return base::Errorf("audio: cannot stop, current state: {}", static_cast<int>(state_));
    }
    state_ = StateProcessing;
    device = takeDeviceLocked();
  }
  if (!device) {
    SetIdle();
    return base::NewError("audio: stop requested without an active device");
  }
  // Outside the lock: the device's last callback may be waiting for it.
  device->Stop();
  device.reset();

  std::lock_guard lock(mu_);
  // The recording is handed over, not copied. Storage for the next one is only reserved: its
  // pages are touched while that recording runs, not on the way to the paste.
  std::vector<float> out = std::exchange(buf_, {});
  if (out.capacity() <= kKeptBufferSamples) buf_.reserve(out.capacity());
  return out;
}

void Capturer::Cancel() {
  std::unique_ptr<CaptureStream> device;
  {
    std::lock_guard lock(mu_);
    if (state_ != StateRecording) return;
    state_ = StateIdle;
    trimBufferLocked();
    device = takeDeviceLocked();
  }
  if (device) device->Stop();
}

void Capturer::SetIdle() {
  std::lock_guard lock(mu_);
  state_ = StateIdle;
}

void Capturer::Close() {
  std::unique_ptr<CaptureStream> device;
  {
    std::lock_guard lock(mu_);
    device = takeDeviceLocked();
  }
  if (device) device->Stop();
}

std::size_t Capturer::BufferCapacityForTest() {
  std::lock_guard lock(mu_);
  return buf_.capacity();
}

void Capturer::onData(std::span<const float> samples) {
  // The level is worked out before the lock so the lock guards only the append.
  double level = BufferLevel(samples);
  std::lock_guard lock(mu_);
  if (state_ != StateRecording) return;
  buf_.insert(buf_.end(), samples.begin(), samples.end());
  meter_.push(level);
}

void Capturer::trimBufferLocked() {
  if (buf_.capacity() <= kKeptBufferSamples) {
    buf_.clear();
  } else {
    std::vector<float>().swap(buf_);
  }
}

std::unique_ptr<CaptureStream> Capturer::takeDeviceLocked() { return std::exchange(device_, nullptr); }

}  // namespace talvor::audio
