#include "config/repair.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/oserror.h"
#include "config/envelope.h"
#include "store/private_files.h"
#include "store/read_file.h"

namespace talvor::config {
namespace {

namespace fp = base::filepath;

// Enough for any number of repairs a person can start within one second.
constexpr int kMaxBackupsPerSecond = 1000;

}  // namespace

std::string InvalidConfigBackupPath(std::string_view primary, base::Time at, int n) {
  std::string name = "config.invalid-" + at.UTC().Format(base::kFileStampLayout);
  if (n > 1) name += fmt::format("-{}", n);
  name += ".yaml";
  return fp::Join(fp::Dir(primary), name);
}

base::Result<std::string> BackupInvalidConfig(std::string_view primary, base::Time at) {
  TALVOR_ASSIGN_OR_RETURN(const std::string data, store::ReadFile(primary));
  for (int n = 1; n <= kMaxBackupsPerSecond; ++n) {
    const std::string path = InvalidConfigBackupPath(primary, at, n);
    // Exclusive: an earlier repair's copy (or anything else at that name) is never overwritten.
    base::Error err = store::WriteNewFile(path, data, store::kPrivateFileMode, /*sync=*/true);
    if (err && base::ErrnoOf(err) == EEXIST) continue;
    if (err) return err;
    return path;
  }
  return base::PathError("open", InvalidConfigBackupPath(primary, at, kMaxBackupsPerSecond),
                         EEXIST);
}

base::Error ReplaceBrokenSecureFile(std::string_view path_view, CredentialStore* store,
                                    std::string_view key_account, std::string_view kind,
                                    std::string_view content) {
  const std::string path(path_view);
  const std::string dir = fp::Dir(path);
  // Sealed into a new, empty file, the envelope may make a key; the old file stays in place
  // until the rename.
  TALVOR_ASSIGN_OR_RETURN(store::TempFile tmp,
                          store::CreateTempFile(dir, fp::Base(path), store::kPrivateFileMode));
  tmp.fd.reset();
  base::Error err = WriteSecureFile(tmp.path, store, key_account, kind, content, /*atomic=*/false);
  if (!err) err = store::SyncFile(tmp.path);
  if (!err && ::rename(tmp.path.c_str(), path.c_str()) != 0) {
    err = base::LinkError("rename", tmp.path, path, errno);
  }
  if (err) {
    ::unlink(tmp.path.c_str());
    return err;
  }
  return store::SyncDir(dir);
}

}  // namespace talvor::config
