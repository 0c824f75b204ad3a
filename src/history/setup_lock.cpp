#include "history/setup_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>

#include "base/filepath.h"
#include "base/oserror.h"
#include "history/open_issue.h"

namespace talvor::history {

base::Result<SetUpLock> SetUpLock::Acquire(std::string_view db_path,
                                           std::chrono::milliseconds wait) {
  const std::string dir = base::filepath::Dir(db_path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SetUpLock(-1);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return WrapTypedOpenIssue(StoreLockedIssue(db_path, 0, 0),
                                base::PathError("flock", dir, err));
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
