#pragma once

// The partial file of a download: the model file's path plus ".tmp". Its writer holds an
// exclusive flock on it for as long as it writes, so that a partial file left behind by a
// process that died is told apart from one still growing in another process.

#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::models {

std::string PartialPath(std::string_view model_path);

// An open, exclusively locked partial file; the lock ends when it is closed or destroyed.
class LockedPartialFile {
 public:
  // Opens or creates the file (0666 less the umask; a symlink at `path` is refused), takes the lock
  // (a file that stays locked elsewhere for ~100 ms fails with EWOULDBLOCK), makes sure the locked
  // file is still the one at `path` (a writer that just finished renames it away) and then empties
  // it.
  static base::Result<LockedPartialFile> Create(const std::string& path);

  LockedPartialFile(LockedPartialFile&& other) noexcept;
  LockedPartialFile& operator=(LockedPartialFile&& other) noexcept;
  ~LockedPartialFile();

  int fd() const { return fd_; }
  void Close();

 private:
  explicit LockedPartialFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether an open file other than the caller's own holds a lock on the file at `path`.
bool PartialFileLocked(const std::string& path);

}  // namespace talvor::models
