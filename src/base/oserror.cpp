#include "base/oserror.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace talvor::base {

std::string ErrnoText(int code) {
  // Go's syscall table names errno 1 to 132; everything else reads "errno N", with N unsigned.
  constexpr int kLastNamed = 132;
  if (code <= 0 || code > kLastNamed) {
    return "errno " + std::to_string(static_cast<std::uint64_t>(static_cast<std::int64_t>(code)));
  }
  if (code == ESTALE) return "stale NFS file handle";  // glibc dropped "NFS"; Go keeps it
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  std::string text = ::strerror_r(code, buf, sizeof buf);
  // Numbers the kernel leaves unused have no name in Go either.
  if (text.rfind("Unknown error", 0) == 0) return "errno " + std::to_string(code);
  // Go lower-cases the first letter unless the word is an acronym ("STREAMS ...").
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error PathError(std::string_view op, std::string_view path, int code) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(ErrnoText(code));
  return Error::Typed(std::move(text), SysError{std::string(op), std::string(path), {}, code});
}

Error LinkError(std::string_view op, std::string_view old_path, std::string_view new_path,
                int code) {
  std::string text;
  text.append(op).append(" ").append(old_path).append(" ").append(new_path).append(": ");
  text.append(ErrnoText(code));
  return Error::Typed(std::move(text), SysError{std::string(op), std::string(old_path),
                                                std::string(new_path), code});
}

Error ErrnoError(int code) { return Error::Typed(ErrnoText(code), SysError{{}, {}, {}, code}); }

int ErrnoOf(const Error& err) {
  const SysError* e = As<SysError>(err);
  return e ? e->code : 0;
}

bool IsNotExist(const Error& err) { return ErrnoOf(err) == ENOENT; }

bool IsExist(const Error& err) {
  int code = ErrnoOf(err);
  return code == EEXIST || code == ENOTEMPTY;
}

bool IsPermission(const Error& err) {
  int code = ErrnoOf(err);
  return code == EACCES || code == EPERM;
}

Result<bool> PathExists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return PathError("stat", path, errno);
}

}  // namespace talvor::base
