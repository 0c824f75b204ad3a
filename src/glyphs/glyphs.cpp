/*
 * Serves the compiled-in state drawings and writes them out as files. Normalize folds any state
 * name into one of three, FileName turns that into the embedded entry's name, and Bytes finds the
 * entry and copies its data. Path returns a per-process cached file path and, on a miss, calls
 * WriteCopy, which checks or creates the shared folder under TempDir with PrepareFolder and then
 * writes through a temporary name with WriteFile. The cache is keyed by the normalised state and
 * guarded by g_mu.
 */
#include "glyphs/glyphs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/embedded.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "store/private_files.h"

TALVOR_DECLARE_EMBEDDED(state_glyphs)

namespace talvor::glyphs {
namespace {

namespace fp = base::filepath;

constexpr std::string_view kFolderName = "talvor-state-glyphs";

std::mutex g_mu;
// Heap-allocated and never deleted, so no destructor runs at exit; only touched while g_mu is
// held.
std::map<std::string, std::string, std::less<>>& Cache() {
  static auto* cache = new std::map<std::string, std::string, std::less<>>();
  return *cache;
}

// The shared folder, made or checked: a directory (not a symlink) of ours, not writable by
// others, mode 0755 when we made it.
base::Error PrepareFolder(const std::string& dir) {
  // Parents are made first, so the mkdir below can only fail on the last component.
  TALVOR_RETURN_IF_ERROR(store::MkdirAll(fp::Dir(dir), 0755));
  bool created = false;
  // Creation is attempted instead of checked first; EEXIST means an existing entry, which falls
  // through to the checks.
  if (::mkdir(dir.c_str(), 0755) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    return base::PathError("mkdir", dir, errno);
  }
  struct stat st {};
  // lstat, not stat, so a symlink in the folder's place is seen as a link and refused instead of
  // followed.
  if (::lstat(dir.c_str(), &st) != 0) return base::PathError("lstat", dir, errno);
  if (S_ISLNK(st.st_mode)) return base::NewError(dir + " is a symlink");
  if (!S_ISDIR(st.st_mode)) return base::NewError(dir + " is not a directory");
  if (st.st_uid != ::geteuid()) return base::NewError(dir + " is owned by another user");
  // Only a folder made here is chmodded, since mkdir's 0755 is cut by the umask: under umask 077
  // it comes out 0700 and this sets 0755. An existing folder is never changed, only refused if
  // others may write to it.
  if (created && ::chmod(dir.c_str(), 0755) != 0) return base::PathError("chmod", dir, errno);
  if (!created && (st.st_mode & S_IWOTH)) return base::NewError(dir + " is writable by others");
  return {};
}

base::Error WriteFile(const std::string& dir, const std::string& name, std::string_view data) {
  // The temporary file starts at 0600 and is opened to 0644 only after all the data is in.
  auto temp = store::CreateTempFile(dir, name, 0600);
  if (!temp.ok()) return temp.error();
  base::Error err = store::WriteAll(temp->fd.get(), data, temp->path);
  if (!err && ::fchmod(temp->fd.get(), 0644) != 0) {
    err = base::PathError("chmod", temp->path, errno);
  }
  // Close is tried even after an earlier failure so the descriptor is released; its error is kept
  // only when nothing failed before.
  if (temp->fd.Close() != 0 && !err) err = base::PathError("close", temp->path, errno);
  const std::string target = fp::Join(dir, name);
  // rename replaces whatever entry holds the name, a symlink included, without following it.
  if (!err && ::rename(temp->path.c_str(), target.c_str()) != 0) {
    err = base::LinkError("rename", temp->path, target, errno);
  }
  // On any failure the temporary file is removed and the target stays as it was.
  if (err) ::unlink(temp->path.c_str());
  return err;
}

}  // namespace

// Exact comparison: "Recording" or " idle" fall through to idle.
std::string_view Normalize(State state) {
  if (state == "recording") return "recording";
  if (state == "processing" || state == "loading") return "processing";
  return "idle";
}

std::string FileName(State state) { return "glyph-" + std::string(Normalize(state)) + ".svg"; }

base::Result<std::string> Bytes(State state) {
  const std::string name = FileName(state);
  // Linear scan by file name; the returned string is a copy, so callers may change it freely.
  for (const base::EmbeddedFile& f : embedded::state_glyphs()) {
    if (f.name == name) return std::string(f.data);
  }
  // A missing entry is reported as an open ENOENT on the file name, prefixed with the state as
  // given.
  return base::Errorf("glyphs: read {}: {}", state, base::PathError("open", name, ENOENT));
}

base::Result<std::string> Path(State state) {
  const std::string_view normal = Normalize(state);
  std::lock_guard lock(g_mu);
  auto& cache = Cache();
  // An empty cached string counts as a miss. A hit does not check the file still exists, so a
  // deleted copy is not written again.
  if (auto it = cache.find(normal); it != cache.end() && !it->second.empty()) return it->second;

  // Written while g_mu is held, so concurrent calls for one state write it once; "loading" and
  // "processing" share the key "processing" and one file.
  auto path = WriteCopy(TempDir(), normal);
  if (!path.ok()) return path.error();
  cache[std::string(normal)] = *path;
  return path;
}

void ResetPathCacheForTest() {
  std::lock_guard lock(g_mu);
  Cache().clear();
}

std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  // Unset and empty TMPDIR both give /tmp.
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

base::Result<std::string> WriteCopy(std::string_view temp_dir, State state) {
  auto bytes = Bytes(state);
  if (!bytes.ok()) return bytes.error();
  const std::string dir = fp::Join(temp_dir, kFolderName);
  // The folder is rechecked on every call; the prefixes here are part of the messages tests
  // compare.
  if (base::Error err = PrepareFolder(dir)) return base::Errorf("glyphs: create temp dir: {}", err);
  const std::string name = FileName(state);
  if (base::Error err = WriteFile(dir, name, *bytes)) return base::Errorf("glyphs: write temp file: {}", err);
  return fp::Join(dir, name);
}

}  // namespace talvor::glyphs
