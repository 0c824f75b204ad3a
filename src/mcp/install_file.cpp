#include "mcp/install_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/filepath.h"
#include "base/oserror.h"
#include "store/private_files.h"

namespace talvor::mcp {
namespace {

namespace fp = base::filepath;

constexpr mode_t kNewConfigFileMode = 0644;
constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's symlinks

// Follows symlinks from `path` to the file they name, which may not exist yet.
base::Error ResolveLinks(std::string& path, struct stat& st, bool& exists) {
  for (int i = 0; i <= kMaxLinks; ++i) {
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return base::PathError("lstat", path, errno);
      exists = false;
      return {};
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return {};
    }
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return base::PathError("readlink", path, errno);
    target.resize(static_cast<std::size_t>(n));
    path = fp::IsAbs(target) ? fp::Clean(target) : fp::Join(fp::Dir(path), target);
  }
  return base::PathError("open", path, ELOOP);
}

}  // namespace

base::Error writeConfigFile(std::string_view path_view, std::string_view data) {
  std::string path(path_view);
  struct stat st {};
  bool exists = false;
  TALVOR_RETURN_IF_ERROR(ResolveLinks(path, st, exists));
  const std::string dir = fp::Dir(path);

  // The temporary file of an existing one starts owner-only and takes the old mode at the end,
  // so a private file's content is never readable by others, not even for a moment.
  TALVOR_ASSIGN_OR_RETURN(store::TempFile temp,
                          store::CreateTempFile(dir, fp::Base(path),
                                                exists ? 0600 : kNewConfigFileMode));
  const int fd = temp.fd.get();
  base::Error err = store::WriteAll(fd, data, temp.path);
  if (!err && exists && ::fchmod(fd, st.st_mode & 07777) != 0) {
    err = base::PathError("chmod", temp.path, errno);
  }
  if (!err && ::fsync(fd) != 0) err = base::PathError("sync", temp.path, errno);
  if (temp.fd.Close() != 0 && !err) err = base::PathError("close", temp.path, errno);
  if (!err && ::rename(temp.path.c_str(), path.c_str()) != 0) {
    err = base::LinkError("rename", temp.path, path, errno);
  }
  if (err) {
    ::unlink(temp.path.c_str());
    return err;
  }
  return store::SyncDir(dir);
}

}  // namespace talvor::mcp
