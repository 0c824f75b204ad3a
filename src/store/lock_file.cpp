/*
 * Wraps flock in a waiting form and a non-waiting form, both retrying when a signal interrupts the
 * call. LockFile opens a lock file and keeps it locked for as long as it holds the descriptor.
 */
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
namespace {

int FlockOp(LockKind kind) { return kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH; }

}  // namespace

base::Error Flock(int fd, LockKind kind, std::string_view path) {
  while (::flock(fd, FlockOp(kind)) != 0) {
    if (errno != EINTR) return base::PathError("flock", path, errno);
  }
  return {};
}

base::Result<bool> TryFlock(int fd, LockKind kind, std::string_view path) {
  while (::flock(fd, FlockOp(kind) | LOCK_NB) != 0) {
    // EWOULDBLOCK is the only errno read as "held elsewhere"; any other errno becomes an error.
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return base::PathError("flock", path, errno);
  }
  return true;
}

base::Result<LockFile> LockFile::Acquire(std::string_view path_view, bool exclusive) {
  const std::string path(path_view);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return base::PathError("open", path, errno);
  // The descriptor is owned before locking, so a failed flock still closes it through the
  // destructor.
  LockFile lock(fd);
  TALVOR_RETURN_IF_ERROR(Flock(fd, exclusive ? LockKind::kExclusive : LockKind::kShared, path));
  return lock;
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace talvor::store
