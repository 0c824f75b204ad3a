/*
 * Works out, from files on disk and this process's in-flight transfer registry, which catalog
 * models are installed, downloading or outdated, and deletes an installed one. InstalledSize is
 * the single installed test, so a file below its definition's minimum is absent on every path.
 * LocalStateForDefinition merges two download signals: the registry's reported progress, and the
 * size of a partial file that is either this process's or locked by a live writer. Delete builds
 * on that merged state, so it refuses whenever either signal reports a download.
 */
#include "models/state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/filepath.h"
#include "base/oserror.h"
#include "models/inflight.h"
#include "models/partial_file.h"
#include "models/remote.h"

namespace talvor::models {

const base::Error kErrModelNotInstalled = base::NewError("models: model not installed");
const base::Error kErrDownloadInProgress = base::NewError("models: model download in progress");

namespace {

// Any stat failure, a missing file included, gives nullopt; stat follows symlinks, so the size is
// that of the file linked to.
std::optional<std::int64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_size);
}

// The size of an installed file at path, or nullopt when it is missing or too small.
std::optional<std::int64_t> InstalledSize(const Definition& def, const std::string& path) {
  std::optional<std::int64_t> size = FileSize(path);
  if (!size || !IsLikelyInstalled(def, *size)) return std::nullopt;
  return size;
}

LocalModelState LocalStateForDefinition(std::string_view models_dir, const Definition& def) {
  LocalModelState st;
  st.path = base::filepath::Join(models_dir, def.filename);
  if (std::optional<std::int64_t> size = InstalledSize(def, st.path)) {
    st.installed = true;
    st.size = *size;
  }

  // A negative value means no transfer is registered for this exact path, and the path includes
  // models_dir. The same model in another directory is therefore not downloading.
  const double inflight = InflightDownloadProgress(st.path);
  if (inflight >= 0) {
    st.downloading = true;
    st.progress = inflight;
  }

  const std::string partial = PartialPath(st.path);
  const std::optional<std::int64_t> partial_size = FileSize(partial);
  // A partial file counts only with at least one byte, and only while this process transfers or
  // another open file holds its lock. This skips a stale file left by a dead process, and also a
  // writer's file just emptied by LockedPartialFile::Create.
  if (partial_size && *partial_size >= 1 && (st.downloading || PartialFileLocked(partial))) {
    st.downloading = true;
    // Without an approximate size the ratio cannot be formed, and progress stays at the registry's
    // value.
    if (def.approx_bytes > 0) {
      // The larger signal wins. With the registry at 0.1 and a partial file half of approx_bytes,
      // the result is 0.5.
      st.progress = std::max(
          st.progress, static_cast<double>(*partial_size) / static_cast<double>(def.approx_bytes));
    }
  }
  // A partial file can outgrow approx_bytes, giving a ratio above 1; that is capped at 1. With
  // approx_bytes at 0 the registry's value is kept as reported.
  if (st.downloading && def.approx_bytes > 0) st.progress = std::clamp(st.progress, 0.0, 1.0);
  return st;
}

}  // namespace

// Reads only local sizes; it makes no network calls and leaves has_update false.
std::vector<ModelStatus> LocalStatuses(std::string_view models_dir) {
  std::vector<ModelStatus> out;
  for (const Definition& def : Definitions()) {
    const std::string path = base::filepath::Join(models_dir, def.filename);
    // The first field of ModelStatus receives the id.
    out.push_back({def.id, InstalledSize(def, path).has_value(), false});
  }
  return out;
}

std::vector<ModelStatus> AllStatuses(std::string_view models_dir) {
  // Each installed model is asked for in turn with RemoteSize's default timeout, so the call can
  // block for several timeouts in a row.
  return AllStatuses(models_dir,
                     [](const Definition& def) { return RemoteSize(def.download_url); });
}

std::vector<ModelStatus> AllStatuses(std::string_view models_dir, const RemoteSizeFunc& remote) {
  std::vector<ModelStatus> out;
  for (const Definition& def : Definitions()) {
    const std::string path = base::filepath::Join(models_dir, def.filename);
    ModelStatus status{def.id, false, false};
    if (std::optional<std::int64_t> local = InstalledSize(def, path)) {
      status.installed = true;
      // Only installed models reach the remote lookup; an absent or too-small file never costs a
      // request.
      const std::int64_t published = remote(def);
      // An unknown (-1) or zero published size is never an update. Any difference counts, a
      // smaller published file included.
      status.has_update = published > 0 && published != *local;
    }
    out.push_back(std::move(status));
  }
  return out;
}

base::Result<LocalModelState> LocalState(std::string_view models_dir, std::string_view id) {
  const Definition* def = Find(id);
  if (def == nullptr) return ValidIDsError(id);
  return LocalStateForDefinition(models_dir, *def);
}

base::Error Delete(std::string_view id, std::string_view models_dir) {
  const Definition* def = Find(id);
  if (def == nullptr) return ValidIDsError(id);
  const LocalModelState st = LocalStateForDefinition(models_dir, *def);
  // Downloading is checked first, so a model that is being fetched but not yet installed reports
  // the download, not "not installed".
  if (st.downloading) return base::Errorf("{}: {}", kErrDownloadInProgress, def->id);
  if (!st.installed) return base::Errorf("{}: {}", kErrModelNotInstalled, def->id);
  if (::unlink(st.path.c_str()) != 0) {
    const int code = errno;
    // The file vanished between the state check and unlink; that is reported as the same
    // not-installed error as before.
    if (code == ENOENT) return base::Errorf("{}: {}", kErrModelNotInstalled, def->id);
    return base::Errorf("models: delete {}: {}", st.path, base::PathError("remove", st.path, code));
  }
  return {};
}

}  // namespace talvor::models
