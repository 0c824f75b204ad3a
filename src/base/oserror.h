#pragma once

// Errors of system calls in Go's form, so that texts match what Go's os package prints:
// "open /x/config.yaml: no such file or directory", "rename /a /b: permission denied".
// The errno stays reachable through the SysError payload, and IsNotExist and friends look for it
// along the whole chain (as errors.Is(err, fs.ErrNotExist) does).

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace talvor::base {

// Payload of every error made here. `path2` is set only for two-path operations (rename, link).
struct SysError {
  std::string op;
  std::string path;
  std::string path2;
  int code = 0;  // errno
};

// Go's text of an errno value: glibc's strerror with its first letter lower-cased
// ("no such file or directory").
std::string ErrnoText(int code);

// "op path: reason" (fs.PathError).
Error PathError(std::string_view op, std::string_view path, int code);
// "op old new: reason" (os.LinkError).
Error LinkError(std::string_view op, std::string_view old_path, std::string_view new_path,
                int code);
// The bare reason (syscall.Errno).
Error ErrnoError(int code);

// The errno of the first SysError in the chain; 0 when there is none.
int ErrnoOf(const Error& err);

// Whether something is at the path (following links, as os.Stat); a failure other than
// absence is "stat <path>: <reason>".
Result<bool> PathExists(const std::string& path);

bool IsNotExist(const Error& err);    // ENOENT
bool IsExist(const Error& err);       // EEXIST, ENOTEMPTY
bool IsPermission(const Error& err);  // EACCES, EPERM

}  // namespace talvor::base
