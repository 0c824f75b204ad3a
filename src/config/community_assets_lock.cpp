/*
 * Serialises access to the community-assets file. Acquire takes the process-wide mutex, then opens
 * the path (creating it if needed) and takes an exclusive flock. It retries when the path no
 * longer names the locked inode. The returned object owns both the mutex lock and the descriptor
 * until it is destroyed.
 */
#include "config/community_assets_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/oserror.h"
#include "store/lock_file.h"
#include "store/private_files.h"

namespace talvor::config {
namespace {

// A single function-local mutex shared by every path, so locks on files in different directories
// still serialise within one process.
std::mutex& ProcessLock() {
  static std::mutex mu;
  return mu;
}

}  // namespace

base::Result<CommunityAssetsLock> CommunityAssetsLock::Acquire(std::string_view path_view) {
  const std::string path(path_view);
  // The mutex stays held across the retry loop and the blocking flock.
  std::unique_lock<std::mutex> process(ProcessLock());
  for (;;) {
    int fd =
        ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, store::kPrivateFileMode);
    if (fd < 0) return base::PathError("open", path, errno);
    if (base::Error err = store::Flock(fd, store::LockKind::kExclusive, path)) {
      ::close(fd);
      return err;
    }
    struct stat held {}, current {};
    if (::fstat(fd, &held) != 0) {
      const int code = errno;
      ::close(fd);
      return base::PathError("fstat", path, code);
    }
    // If the path is gone, or names a different device and inode, the loop closes the descriptor
    // and locks the file now at the path.
    if (::stat(path.c_str(), &current) == 0 && current.st_dev == held.st_dev &&
        current.st_ino == held.st_ino) {
      return CommunityAssetsLock(std::move(process), fd);
    }
    // Replaced (or removed) while we waited: the lock guards a file nobody reads any more.
    ::close(fd);
  }
}

// fd_ is exchanged for -1 so the moved-from object's destructor closes nothing; the moved
// unique_lock carries ownership of the mutex.
CommunityAssetsLock::CommunityAssetsLock(CommunityAssetsLock&& other) noexcept
    : process_(std::move(other.process_)), fd_(std::exchange(other.fd_, -1)) {}

CommunityAssetsLock::~CommunityAssetsLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the flock before the process mutex
}

}  // namespace talvor::config
