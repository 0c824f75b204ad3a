/*
 * Serialises history setup across processes by holding an exclusive flock on the database's
 * directory, polling every 20 ms until a deadline. The lock lasts as long as the descriptor does,
 * and moving the object hands the lock over.
 */
#include "history/setup_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "base/filepath.h"
#include "base/oserror.h"
#include "history/open_issue.h"
#include "store/lock_file.h"

namespace talvor::history {

base::Result<SetUpLock> SetUpLock::Acquire(std::string_view db_path,
                                           std::chrono::milliseconds wait) {
  const std::string dir = base::filepath::Dir(db_path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // This is not an error: the empty lock holds nothing, and its destructor skips fd -1.
  if (fd < 0) return SetUpLock(-1);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    base::Result<bool> locked = store::TryFlock(fd, store::LockKind::kExclusive, dir);
    if (locked.ok() && *locked) break;
    // A TryFlock error ends the wait at once; a `wait` of zero gives exactly one try.
    if (!locked.ok() || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return WrapTypedOpenIssue(
          StoreLockedIssue(db_path, 0, 0),
          locked.ok() ? base::PathError("flock", dir, EWOULDBLOCK) : locked.error());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return SetUpLock(fd);
}

SetUpLock::SetUpLock(SetUpLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

SetUpLock::~SetUpLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace talvor::history
