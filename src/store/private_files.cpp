/*
 * Writes files and directories with owner-only modes through raw POSIX calls, reporting failures
 * as path errors named after the failing operation. EnsurePrivateDir runs before either writer.
 * WritePrivateFile rewrites a file in place. WritePrivateFileAtomic writes a uniquely named
 * temporary beside the target, syncs it, renames it over the target and syncs the directory.
 * WriteNewFile and RenameNoReplace refuse to replace an existing name, and the Sync helpers flush
 * a named file or directory.
 */
#include "store/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"

namespace talvor::store {
namespace {

namespace fp = base::filepath;

std::uint32_t RandomSuffix() {
  // Each thread seeds its own generator once, so calls need no lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}

base::Error SyncNamed(std::string_view path_view, bool directory) {
  const std::string path(path_view);
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0)));
  if (!fd) return base::PathError("open", path, errno);
  // Some filesystems cannot fsync a directory and answer EINVAL or ENOTSUP. That answer counts as
  // success only for directories.
  if (::fsync(fd.get()) != 0 && !(directory && (errno == EINVAL || errno == ENOTSUP))) {
    return base::PathError("sync", path, errno);
  }
  return {};
}

}  // namespace

base::Error SyncFile(std::string_view path) { return SyncNamed(path, /*directory=*/false); }

base::Error SyncDir(std::string_view dir) { return SyncNamed(dir, /*directory=*/true); }

base::Error WriteNewFile(std::string_view path_view, std::string_view data, mode_t mode,
                         bool sync) {
  const std::string path(path_view);
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return base::PathError("open", path, errno);
  base::Error err = WriteAll(fd.get(), data, path);
  if (!err && sync && ::fsync(fd.get()) != 0) err = base::PathError("sync", path, errno);
  // close can report a failed write, but its error is kept only when nothing failed earlier.
  if (fd.Close() != 0 && !err) err = base::PathError("close", path, errno);
  // O_EXCL means this call created the file, so removing it on failure removes nothing that
  // existed before.
  if (err) ::unlink(path.c_str());
  return err;
}

base::Error MkdirAll(std::string_view dir_view, mode_t mode) {
  std::string dir(dir_view);
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::PathError("mkdir", dir, ENOTDIR);
  }
  std::string parent = fp::Dir(dir);
  // Parents are made first, top down: "a/b/c" makes "a", then "a/b", then "a/b/c". Recursion stops
  // at ".", at "/" or at a path that is its own parent.
  if (parent != dir && parent != "." && parent != "/") {
    TALVOR_RETURN_IF_ERROR(MkdirAll(parent, mode));
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    // errno is saved because lstat below may overwrite it.
    int err = errno;
    // Lost a race with another creator, or the path names an existing directory.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return base::PathError("mkdir", dir, err);
  }
  return {};
}

base::Result<TempFile> CreateTempFile(std::string_view dir, std::string_view name, mode_t mode) {
  std::string prefix = fp::Join(dir, name);
  // Each name looks like "<dir>/<name>.<number>.tmp". Only EEXIST, a name collision, leads to
  // another random suffix.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    TempFile tmp;
    tmp.path = prefix + "." + std::to_string(RandomSuffix()) + ".tmp";
    tmp.fd.reset(
        ::open(tmp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (tmp.fd) return tmp;
    if (errno != EEXIST) return base::PathError("open", tmp.path, errno);
  }
  return base::PathError("createtemp", prefix + ".*.tmp", EEXIST);
}

base::Error RenameNoReplace(std::string_view from_view, std::string_view to_view) {
  const std::string from(from_view), to(to_view);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    // No RENAME_NOREPLACE here: link refuses an existing name just as well, for files.
    struct stat st {};
    // This path is taken only for non-directories, since directories cannot be hard-linked.
    if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (::link(from.c_str(), to.c_str()) == 0) {
        // If the source cannot be removed, the new link is taken back so the file keeps one name,
        // and unlink's error is reported.
        if (::unlink(from.c_str()) == 0) return {};
        code = errno;
        ::unlink(to.c_str());
      } else {
        code = errno;
      }
    }
  }
  return base::LinkError("rename", from, to, code);
}

base::Error WriteAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::PathError("write", path, errno);
    }
    // write may accept fewer bytes than asked, and the rest goes out on the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// Already exactly `mode` and ours, so chmod would change nothing but the inode's change time:
// skipping it spares every command writing two inodes. Any other owner still meets chmod, so
// its refusal is reported as before.
bool AlreadyPrivate(const std::string& path, mode_t mode, bool want_dir) {
  struct stat st {};
  // Comparing all 07777 bits means a setuid, setgid or sticky bit also counts as a difference.
  return ::stat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) != 0) == want_dir &&
         (st.st_mode & 07777) == mode && st.st_uid == ::geteuid();
}

}  // namespace

base::Error EnsurePrivateDir(std::string_view dir) {
  // Empty and "." name the current directory, which is left as it is.
  if (dir.empty() || dir == ".") return {};
  std::string d(dir);
  if (AlreadyPrivate(d, kPrivateDirMode, true)) return {};
  TALVOR_RETURN_IF_ERROR(MkdirAll(d, kPrivateDirMode));
  // chmod follows because mkdir's mode is reduced by the umask, and an existing directory keeps
  // its old mode.
  if (::chmod(d.c_str(), kPrivateDirMode) != 0) return base::PathError("chmod", d, errno);
  return {};
}

base::Error WritePrivateFile(std::string_view path_view, std::string_view data) {
  std::string path(path_view);
  TALVOR_RETURN_IF_ERROR(EnsurePrivateDir(fp::Dir(path)));
  // Not truncated at open: the old content stays until the mode is private. Never through a
  // symlink: one planted at the name would send the data (and the chmod) to its target.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return base::PathError("open", path, errno);
  base::Error err;
  if (::fchmod(fd, kPrivateFileMode) != 0) {
    err = base::PathError("chmod", path, errno);
  } else if (::ftruncate(fd, 0) != 0) {
    err = base::PathError("truncate", path, errno);
  } else {
    err = WriteAll(fd, data, path);
  }
  if (::close(fd) != 0 && !err) err = base::PathError("close", path, errno);
  return err;
}

base::Error WritePrivateFileAtomic(std::string_view path_view, std::string_view data) {
  std::string path(path_view);
  std::string dir = fp::Dir(path);
  TALVOR_RETURN_IF_ERROR(EnsurePrivateDir(dir));

  // The temporary lives in the target's directory, so the rename stays within one filesystem and
  // replaces the target in one step.
  TALVOR_ASSIGN_OR_RETURN(TempFile temp, CreateTempFile(dir, fp::Base(path), kPrivateFileMode));
  const int fd = temp.fd.get();
  const std::string& tmp = temp.path;
  base::Error err = WriteAll(fd, data, tmp);
  // The open's mode was reduced by the umask, so fchmod sets it exactly.
  if (!err && ::fchmod(fd, kPrivateFileMode) != 0) err = base::PathError("chmod", tmp, errno);
  // Synced before the rename, so the data is on disk before the target's name points at it.
  if (!err && ::fsync(fd) != 0) err = base::PathError("sync", tmp, errno);
  if (temp.fd.Close() != 0 && !err) err = base::PathError("close", tmp, errno);
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = base::LinkError("rename", tmp, path, errno);
  }
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // Syncing the directory makes the rename itself durable.
  TALVOR_RETURN_IF_ERROR(SyncDir(dir));
  if (::chmod(path.c_str(), kPrivateFileMode) != 0) return base::PathError("chmod", path, errno);
  return {};
}

base::Error ProtectPrivateFile(std::string_view path_view) {
  if (base::TrimSpace(path_view).empty()) return {};
  std::string path(path_view);
  if (AlreadyPrivate(path, kPrivateFileMode, false)) return {};
  if (::chmod(path.c_str(), kPrivateFileMode) != 0) {
    // A missing file is not an error, since there is nothing to protect.
    if (errno == ENOENT) return {};
    return base::PathError("chmod", path, errno);
  }
  return {};
}

}  // namespace talvor::store
