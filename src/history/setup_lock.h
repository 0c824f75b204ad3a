#pragma once

// The lock taken while a history is being set up: a key made, a new file created, or a
// plaintext file converted. The application, the command line and the MCP server can all start
// on a history that has no key yet; without it each would make and store a key of its own, and
// the file would end up encrypted under a key that is no longer stored.

#include <chrono>
#include <string_view>

#include "base/result.h"

namespace talvor::history {

// An exclusive flock on the database's directory, held for the object's lifetime.
class SetUpLock {
 public:
  // Waits up to `wait` for the lock. A directory that cannot be opened gives an empty lock (the
  // open that follows reports the problem); a lock still held elsewhere after `wait` is the
  // typed "store_locked" issue for `db_path`.
  static base::Result<SetUpLock> Acquire(std::string_view db_path,
                                         std::chrono::milliseconds wait = std::chrono::minutes(1));

  SetUpLock(SetUpLock&& o) noexcept;
  SetUpLock& operator=(SetUpLock&&) = delete;
  SetUpLock(const SetUpLock&) = delete;
  ~SetUpLock();

 private:
  explicit SetUpLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace talvor::history
