/*
 * Fakes a model download that moves only on the test's commands. Step, Fail and Finish queue
 * commands under the mutex. Run, on the download thread, takes them in order: it reports progress,
 * fails, or writes the model file and returns. Stop outranks any queued command and stays set.
 */
#include "stepped_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "models/catalog.h"

namespace talvor::webharness {

base::Error WriteModelFile(std::string_view models_dir, std::string_view id) {
  const models::Definition* def = models::Find(id);
  if (!def) return base::Error::New("unknown model " + std::string(id));
  const std::string path = models::ResolvePath(models_dir, id);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return base::Error::New("cannot create " + path);
  // Growing an empty file with ftruncate writes no data, so the file reaches the catalog's
  // approx_bytes without using that much disk. O_TRUNC first drops any earlier content.
  const bool sized = ::ftruncate(fd, def->approx_bytes) == 0;
  ::close(fd);
  if (!sized) return base::Error::New("cannot size " + path);
  return {};
}

void SteppedDownload::Push(Command c) {
  {
    std::lock_guard lock(mu_);
    commands_.push_back(std::move(c));
  }
  cv_.notify_all();
}

void SteppedDownload::Step(double fraction) { Push({Command::kStep, fraction, ""}); }
void SteppedDownload::Fail(std::string message) { Push({Command::kFail, 0, std::move(message)}); }
void SteppedDownload::Finish() { Push({Command::kFinish, 1, ""}); }

void SteppedDownload::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

base::Error SteppedDownload::Run(std::string_view id, std::string_view models_dir,
                                 const std::function<void(double)>& progress) {
  for (;;) {
    Command c;
    {
      std::unique_lock lock(mu_);
      // stopped_ is checked before the queue, so commands still pending at Stop are dropped.
      // Nothing clears it, so every later Run returns at once.
      cv_.wait(lock, [this] { return stopped_ || !commands_.empty(); });
      if (stopped_) return base::Error::New("download stopped");
      c = std::move(commands_.front());
      commands_.pop_front();
    }
    switch (c.kind) {
      case Command::kStep:
        progress(c.fraction);
        break;
      case Command::kFail:
        return base::Error::New(c.message);
      case Command::kFinish:
        // The file is written before progress(1), so if the write fails, the run ends with that
        // error and never reports 1.
        if (base::Error err = WriteModelFile(models_dir, id)) return err;
        progress(1);
        return {};
    }
  }
}

}  // namespace talvor::webharness
