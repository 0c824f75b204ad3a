/*
 * Streams a file through a SHA-256 hasher in 256 KiB chunks, so memory stays flat even for
 * multi-gigabyte models. It returns the hex digest or a path error.
 */
#include "models/checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "base/hash.h"
#include "base/oserror.h"

namespace talvor::models {

base::Result<std::string> Sha256File(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::PathError("open", path, errno);
  constexpr std::size_t kChunk = 256 * 1024;
  const auto buf = std::make_unique<char[]>(kChunk);
  base::Sha256Hasher hasher;
  for (;;) {
    const ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is retried rather than reported.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int code = errno;
      ::close(fd);
      return base::PathError("read", path, code);
    }
    hasher.Update(std::string_view(buf.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return base::HexEncode(hasher.Final());
}

}  // namespace talvor::models
