#include "store/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/oserror.h"
#include "store/private_files.h"

namespace talvor::store {

base::Result<LockFile> LockFile::Acquire(std::string_view path_view, bool exclusive) {
  const std::string path(path_view);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return base::PathError("open", path, errno);
  LockFile lock(fd);
  while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
    if (errno != EINTR) return base::PathError("flock", path, errno);
  }
  return lock;
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace talvor::store
