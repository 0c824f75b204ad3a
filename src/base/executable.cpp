/*
 * Reads the /proc/self/exe link into a 4096-byte buffer and returns its target.
 */
#include "base/executable.h"

#include <unistd.h>

#include <cerrno>

#include "base/oserror.h"

namespace talvor::base {

Result<std::string> Executable() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return PathError("readlink", "/proc/self/exe", errno);
  // readlink truncates silently, so a result that fills the whole buffer may be cut off, and it is
  // refused.
  if (static_cast<std::size_t>(n) == buf.size()) return PathError("readlink", "/proc/self/exe", ENAMETOOLONG);
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace talvor::base
