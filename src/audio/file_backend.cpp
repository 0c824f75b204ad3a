/*
 * Plays a fixed buffer of samples as if it were a capture device. Each opened stream gets a thread
 * that hands the shared samples to its callback in kFileBlockFrames-sized blocks. The blocks come
 * kBlockTime apart when paced and back to back otherwise. The backend and all its streams share
 * one Progress, which holds the pacing choice read at Open and a count of streams that reached the
 * end; WaitDrained blocks on that count. Stop, which the destructor also runs, wakes the player
 * thread and joins it, so no callback runs after Stop returns.
 */
#include "audio/file_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "base/quote.h"
#include "store/read_file.h"

namespace talvor::audio {

// Shared through shared_ptr by the backend and every stream; mu guards both paced and drained, and
// cv is notified each time drained grows.
struct FileBackend::Progress {
  std::mutex mu;
  std::condition_variable cv;
  bool paced = true;
  int drained = 0;

  void Drained() {
    {
      std::lock_guard lock(mu);
      ++drained;
    }
    cv.notify_all();
  }
};

namespace {

constexpr auto kBlockTime = std::chrono::milliseconds(10);  // 160 frames at 16 kHz

class FileStream final : public CaptureStream {
 public:
  FileStream(std::shared_ptr<const std::vector<float>> samples, DataCallback callback, bool paced,
             std::shared_ptr<FileBackend::Progress> progress)
      : samples_(std::move(samples)), callback_(std::move(callback)), paced_(paced),
        progress_(std::move(progress)) {}
  ~FileStream() override { Stop(); }

  base::Error Start() override {
    // Starting again while the player thread exists does nothing.
    if (!player_.joinable()) player_ = std::thread([this] { Play(); });
    return {};
  }

  void Stop() override {
    if (!player_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    player_.join();
  }

 private:
  void Play() {
    std::span<const float> all(*samples_);
    auto due = std::chrono::steady_clock::now();
    // Blocks are cut by position: 840 samples give blocks at 0, 160, …, 800, the last 40 long.
    // Deadlines build on the first one rather than on now, so a slow callback does not push later
    // blocks back.
    for (std::size_t at = 0; at < all.size(); at += kFileBlockFrames) {
      due += kBlockTime;
      {
        std::unique_lock lock(mu_);
        // Paced, this waits until the deadline unless Stop sets stopping_ first; unpaced, it only
        // checks the flag. Either way a stop returns before the callback and skips Drained, so a
        // stopped stream never counts as drained.
        if (paced_ ? wake_.wait_until(lock, due, [this] { return stopping_; }) : stopping_) return;
      }
      callback_(all.subspan(at, std::min(kFileBlockFrames, all.size() - at)));
    }
    progress_->Drained();
  }

  std::shared_ptr<const std::vector<float>> samples_;
  DataCallback callback_;
  const bool paced_;
  std::shared_ptr<FileBackend::Progress> progress_;
  std::thread player_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace

FileBackend::FileBackend(std::vector<float> samples, std::string name)
    : samples_(std::make_shared<const std::vector<float>>(std::move(samples))),
      name_(std::move(name)),
      progress_(std::make_shared<Progress>()) {}

void FileBackend::SetPaced(bool paced) {
  std::lock_guard lock(progress_->mu);
  progress_->paced = paced;
}

bool FileBackend::WaitDrained(int streams, base::Duration timeout) {
  std::unique_lock lock(progress_->mu);
  return progress_->cv.wait_for(lock, timeout.ToChrono(),
                                [&] { return progress_->drained >= streams; });
}

base::Result<std::shared_ptr<FileBackend>> FileBackend::FromRawFile(std::string_view path) {
  auto data = store::ReadFile(path);
  if (!data.ok()) return data.error();
  if (data->size() % sizeof(float) != 0) {
    return base::Errorf("raw float file {} has {} bytes, not a multiple of 4", base::Quote(path),
                        data->size());
  }
  std::vector<float> samples(data->size() / sizeof(float));
  std::memcpy(samples.data(), data->data(), data->size());
  return std::make_shared<FileBackend>(std::move(samples), std::string(path));
}

base::Result<std::vector<Device>> FileBackend::ListDevices() {
  return std::vector<Device>{Device{name_, name_}};
}

base::Result<std::unique_ptr<CaptureStream>> FileBackend::Open(const std::optional<std::string>& id,
                                                               DataCallback callback) {
  if (id && *id != name_) return base::Errorf("No device: {}", base::Quote(*id));
  bool paced;
  {
    std::lock_guard lock(progress_->mu);
    paced = progress_->paced;
  }
  return std::unique_ptr<CaptureStream>(
      std::make_unique<FileStream>(samples_, std::move(callback), paced, progress_));
}

}  // namespace talvor::audio
