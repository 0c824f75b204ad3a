#include "models/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/oserror.h"
#include "store/lock_file.h"

namespace talvor::models {

std::string PartialPath(std::string_view model_path) {
  std::string p(model_path);
  p += ".tmp";
  return p;
}

base::Result<LockedPartialFile> LockedPartialFile::Create(const std::string& path) {
  for (int reopen = 0;; ++reopen) {
    // Never through a symlink: the download would land wherever the link points.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return base::PathError("open", path, errno);
    LockedPartialFile file(fd);
    // A status probe holds a shared lock for an instant: retry briefly before taking the file
    // as another writer's.
    for (int attempt = 0;; ++attempt) {
      TALVOR_ASSIGN_OR_RETURN(bool locked, store::TryFlock(fd, store::LockKind::kExclusive, path));
      if (locked) break;
      if (attempt == 20) return base::PathError("flock", path, EWOULDBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The previous writer may have renamed or removed the file we opened before it let go of
    // the lock: that file is no longer the partial file (it may be the finished model now), so
    // it must not be emptied. Open the path again.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0) return base::PathError("stat", path, errno);
    if (::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
      if (reopen == 20) return base::PathError("open", path, EAGAIN);
      continue;
    }
    // Emptied only once the lock is held, so a running writer's data is never cut short.
    if (::ftruncate(fd, 0) != 0) return base::PathError("truncate", path, errno);
    return file;
  }
}

LockedPartialFile::LockedPartialFile(LockedPartialFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

LockedPartialFile& LockedPartialFile::operator=(LockedPartialFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

LockedPartialFile::~LockedPartialFile() { Close(); }

void LockedPartialFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PartialFileLocked(const std::string& path) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const base::Result<bool> free = store::TryFlock(fd, store::LockKind::kShared, path);
  const bool locked = free.ok() && !*free;
  ::close(fd);  // releases the probe's own shared lock
  return locked;
}

}  // namespace talvor::models
