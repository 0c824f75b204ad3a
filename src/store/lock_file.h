#pragma once

// A blocking flock on a private lock file, for work that processes sharing a directory must
// not do at the same time.

#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::store {

enum class LockKind { kShared, kExclusive };

// flock on an open descriptor, waiting for it; an interrupted wait is resumed. Failures are
// "flock <path>: <reason>".
base::Error Flock(int fd, LockKind kind, std::string_view path);

// flock without waiting: false when another descriptor holds a conflicting lock.
base::Result<bool> TryFlock(int fd, LockKind kind, std::string_view path);

// Holds the flock for its lifetime.
class LockFile {
 public:
  // Opens the file (created 0600 when missing, never through a symlink) and waits for the lock:
  // shared unless `exclusive`. Errors are the system's: "open <path>: …", "flock <path>: …".
  static base::Result<LockFile> Acquire(std::string_view path, bool exclusive);

  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&&) = delete;
  LockFile(const LockFile&) = delete;
  ~LockFile();

 private:
  explicit LockFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace talvor::store
