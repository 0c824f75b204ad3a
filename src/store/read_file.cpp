/*
 * Reads a whole file into a string. The buffer is reserved from fstat's size when that size is
 * positive, and the file is then read in 16 KiB chunks until read returns 0, so files that report
 * size 0 are still read fully. Errors become "open" or "read" path errors.
 */
#include "store/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/oserror.h"

namespace talvor::store {

base::Result<std::string> ReadFile(std::string_view path_view) {
  std::string path(path_view);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::PathError("open", path, errno);
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // An interrupted read is retried instead of reported.
      if (errno == EINTR) continue;
      // errno is saved because close may overwrite it.
      int err = errno;
      ::close(fd);
      return base::PathError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace talvor::store
