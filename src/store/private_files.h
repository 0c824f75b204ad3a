#pragma once

// Owner-only files and directories for user data. Failures are the system's errors in Go's
// form ("open /x/config.yaml: permission denied"), unwrapped; nothing here logs.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "store/fd.h"

namespace talvor::store {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates the directory and missing parents (0700) and sets the directory itself to 0700, also
// when it existed with wider permissions. "" and "." do nothing.
base::Error EnsurePrivateDir(std::string_view dir);

// Writes the file in place with mode 0600. An existing file is tightened to 0600 before any
// byte is written, then truncated and filled. A symlink at `path` is refused ("open <path>: too
// many levels of symbolic links"), never followed.
base::Error WritePrivateFile(std::string_view path, std::string_view data);

// Writes a temporary file beside the target ("<name>.<random>.tmp", created 0600 and
// exclusively, never through a symlink), syncs it, renames it over the target and syncs the
// directory. A failure leaves the old target and no temporary file.
base::Error WritePrivateFileAtomic(std::string_view path, std::string_view data);

// Sets an existing file to 0600. A blank path or a missing file is no error.
base::Error ProtectPrivateFile(std::string_view path);

// Building blocks for other writers.

// os.MkdirAll: creates missing directories with `mode` (less the umask); an existing
// directory is fine, an existing non-directory fails with "mkdir <path>: not a directory".
base::Error MkdirAll(std::string_view dir, mode_t mode);

// A new file "<dir>/<name>.<random>.tmp", created exclusively and never through a symlink.
// The descriptor closes with the value; the file stays until the caller renames or removes it.
struct TempFile {
  Fd fd;
  std::string path;
};
base::Result<TempFile> CreateTempFile(std::string_view dir, std::string_view name, mode_t mode);

// Renames `from` to `to` unless something exists at `to` (then EEXIST, and both stay as they
// were): renameat2's RENAME_NOREPLACE, or link and unlink for a file on a file system without it.
// Failures are "rename <from> <to>: <reason>".
base::Error RenameNoReplace(std::string_view from, std::string_view to);

// Writes every byte; failures are "write <path>: <reason>".
base::Error WriteAll(int fd, std::string_view data, std::string_view path);

// Creates the file exclusively (never through a symlink, never over anything at the name) and
// writes it, synced when `sync`. A failure past the create removes the file. Errors are the
// system's: "open <path>: file exists" (base::IsExist), "write <path>: …", "sync …", "close …".
base::Error WriteNewFile(std::string_view path, std::string_view data, mode_t mode, bool sync);

// fsync of a file by name; failures are "open|sync <path>: <reason>".
base::Error SyncFile(std::string_view path);

// fsync of a directory, after a rename or create in it. A file system that cannot sync a
// directory is no error: the change itself has happened.
base::Error SyncDir(std::string_view dir);

}  // namespace talvor::store
