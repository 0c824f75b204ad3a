#pragma once

// Small file helpers for tests: read and write whole files, look at modes and directories.

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace talvor::testing {

// The whole file; "" when it cannot be read.
std::string ReadAll(const std::string& path);
// Creates or truncates the file with these bytes.
void WriteAll(const std::string& path, const std::string& data);
// The permission bits of the path itself (symlinks not followed); 0 when it is missing.
mode_t ModeOf(const std::string& path);
// The sorted names in a directory; empty when it is missing.
std::vector<std::string> ListDir(const std::string& dir);
// How many file descriptors the process has open (compare before and after to find a leak).
int OpenDescriptors();
// Whether someone waits for an flock of the file (a "->" line of /proc/locks on its inode): a
// test's event that another thread or process is blocked on a lock the test holds.
bool FlockWaitedOn(const std::string& path);

// A writer that fails half way: while alive, no file may grow past `bytes`, so a write beyond
// fails with EFBIG ("file too large") after the bytes below the limit went in. The signal the
// kernel would send instead is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace talvor::testing
