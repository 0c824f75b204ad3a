/*
 * Stream objects connect to their ManualBackend through its mutex. Start installs the stream's
 * callback as running_ and takes a new generation number. Feed copies running_, counts itself in
 * feeding_ and calls the callback outside the lock. Stop clears running_ only if no later Start
 * replaced it, then waits on idle_ until no Feed is in flight.
 */
#include "testing/manual_backend.h"

namespace talvor::testing {

class ManualBackend::Stream final : public audio::CaptureStream {
 public:
  Stream(ManualBackend& owner, audio::DataCallback callback)
      : owner_(owner), callback_(std::move(callback)) {}
  ~Stream() override {
    // Stopping first means destruction also waits for any Feed still in its callback before live_
    // drops.
    Stop();
    std::lock_guard lock(owner_.mu_);
    --owner_.live_;
  }

  base::Error Start() override {
    std::lock_guard lock(owner_.mu_);
    // With a start error set, running_ and started_ stay unchanged, so a later Stop does nothing.
    if (owner_.start_error_) return owner_.start_error_;
    owner_.running_ = callback_;
    // The generation keeps a stale Stop from clearing a newer stream: if A starts as 1 and B as 2,
    // A's Stop leaves B's callback running.
    generation_ = ++owner_.generation_;
    started_ = true;
    return {};
  }

  void Stop() override {
    std::unique_lock lock(owner_.mu_);
    if (!started_) return;
    started_ = false;
    if (owner_.generation_ == generation_) owner_.running_ = nullptr;
    // Waits for every Feed in flight, not just this stream's, since feeding_ is shared.
    owner_.idle_.wait(lock, [this] { return owner_.feeding_ == 0; });
  }

 private:
  ManualBackend& owner_;
  audio::DataCallback callback_;
  std::uint64_t generation_ = 0;
  bool started_ = false;
};

void ManualBackend::SetDevices(std::vector<audio::Device> devices) {
  std::lock_guard lock(mu_);
  devices_ = std::move(devices);
}

void ManualBackend::SetListError(base::Error err) {
  std::lock_guard lock(mu_);
  list_error_ = std::move(err);
}

void ManualBackend::SetOpenError(base::Error err) {
  std::lock_guard lock(mu_);
  open_error_ = std::move(err);
}

void ManualBackend::SetStartError(base::Error err) {
  std::lock_guard lock(mu_);
  start_error_ = std::move(err);
}

bool ManualBackend::Feed(std::span<const float> samples) {
  audio::DataCallback callback;
  {
    std::lock_guard lock(mu_);
    if (!running_) return false;
    callback = running_;
    ++feeding_;
  }
  // Called outside mu_, so the callback may call back into the backend; Stop meanwhile blocks on
  // feeding_.
  callback(samples);
  {
    std::lock_guard lock(mu_);
    --feeding_;
  }
  idle_.notify_all();
  return true;
}

std::vector<std::optional<std::string>> ManualBackend::Opened() {
  std::lock_guard lock(mu_);
  return opened_;
}

int ManualBackend::LiveStreams() {
  std::lock_guard lock(mu_);
  return live_;
}

base::Result<std::vector<audio::Device>> ManualBackend::ListDevices() {
  std::lock_guard lock(mu_);
  if (list_error_) return list_error_;
  return devices_;
}

base::Result<std::unique_ptr<audio::CaptureStream>> ManualBackend::Open(
    const std::optional<std::string>& id, audio::DataCallback callback) {
  std::lock_guard lock(mu_);
  // Every Open is logged, including failed ones; live_ counts only streams actually handed out.
  opened_.push_back(id);
  if (open_error_) return open_error_;
  ++live_;
  return std::unique_ptr<audio::CaptureStream>(std::make_unique<Stream>(*this, std::move(callback)));
}

}  // namespace talvor::testing
