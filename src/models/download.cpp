/*
 * Brings a catalog model into a models directory. DownloadDefinitionWithProgress registers the
 * destination with the in-flight registry; only the ticket's owner runs Transfer, while later
 * callers wait for its result. Transfer skips the download when the file in place checks out.
 * Otherwise it fetches the body into a locked partial file, syncs it, verifies it by digest or
 * size and renames it over the destination, and PartialFileCleanup removes the partial file on
 * every failure after it was created. The base address for catalog downloads is a mutex-guarded
 * global, read once per call.
 */
#include "models/download.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/filepath.h"
#include "base/oserror.h"
#include "models/checksum.h"
#include "models/console.h"
#include "models/copy.h"
#include "models/http_get.h"
#include "models/partial_file.h"
#include "models/remote.h"
#include "store/private_files.h"

namespace talvor::models {
namespace {

// Filtered by the umask: the tests see 0755 under 022 and 0700 under 077.
constexpr mode_t kModelDirMode = 0755;

// Removes the partial file on every way out except a finished rename. It is removed while the
// lock is still held, so it can never be another writer's file by then.
class PartialFileCleanup {
 public:
  explicit PartialFileCleanup(std::string path) : path_(std::move(path)) {}
  ~PartialFileCleanup() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Not copyable, so only one object ever unlinks the path.
  PartialFileCleanup(const PartialFileCleanup&) = delete;
  PartialFileCleanup& operator=(const PartialFileCleanup&) = delete;
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// Whether the file already at `dest` is the model, so that nothing needs downloading.
bool ExistingFileIsCurrent(const Definition& def, const std::string& dest,
                           const ProgressFunc& report, const Console& out) {
  struct stat st {};
  if (::stat(dest.c_str(), &st) != 0) return false;
  // With a digest only the hash decides, and a file that cannot be hashed counts as a mismatch.
  if (!def.checksum_sha256.empty()) {
    // Called without an emptiness check: report is always the ticket's lambda, since Transfer is
    // reached only through DownloadDefinitionWithProgress.
    report(0);
    out.Print(fmt::format("Verifying existing {}... ", def.filename));
    base::Result<std::string> sum = Sha256File(dest);
    if (sum.ok() && *sum == def.checksum_sha256) {
      out.Print("already up to date.\n");
      report(1);
      return true;
    }
    out.Print("checksum mismatch — re-downloading.\n");
    return false;
  }
  const auto local = static_cast<std::int64_t>(st.st_size);
  // A published size of 0 or less counts as unknown and skips the comparison, leaving the decision
  // to the size test below.
  const std::int64_t remote = RemoteSize(def.download_url);
  if (remote > 0 && remote != local) {
    out.Print(fmt::format("Existing {} size mismatch ({} != {}) — re-downloading.\n", def.filename,
                          local, remote));
    return false;
  }
  // A file that matches the published size but is too small to be a model is no model either:
  // it would count as absent everywhere else.
  if (IsLikelyInstalled(def, local)) {
    report(1);
    return true;
  }
  out.Print(fmt::format("Existing {} looks incomplete ({} bytes) — re-downloading.\n", def.filename,
                        local));
  return false;
}

base::Error Transfer(const Definition& def, const std::string& dest, const ProgressFunc& report,
                     const DownloadOptions& options) {
  const Console out(options.console);
  if (ExistingFileIsCurrent(def, dest, report, out)) return {};

  // The directory is made before any request, so it exists even when the server then fails.
  if (base::Error err = store::MkdirAll(base::filepath::Dir(dest), kModelDirMode)) {
    return base::Errorf("models: create dir: {}", err);
  }
  out.Print(fmt::format("Downloading {} from Hugging Face...\n", def.filename));

  base::Result<std::unique_ptr<HttpGet>> request =
      HttpGet::New(def.download_url, options.timeout, options.ca_file);
  if (!request.ok()) return base::Errorf("models: build request: {}", request.error());
  std::unique_ptr<HttpGet> response = std::move(request).value();
  if (base::Error err = response->Start()) return base::Errorf("models: download: {}", err);
  // Checked before the partial file exists, so a 404 or 500 never creates or locks one.
  if (response->status() != 200) {
    return base::Errorf("models: server returned {}", response->status());
  }

  const std::string tmp = PartialPath(dest);
  // Fails when another process holds the lock; no cleanup exists yet, so that process's partial
  // file is left alone.
  base::Result<LockedPartialFile> file = LockedPartialFile::Create(tmp);
  if (!file.ok()) return base::Errorf("models: create temp file: {}", file.error());
  // Declared after the file: runs before the file (and its lock) is closed.
  PartialFileCleanup cleanup(tmp);

  // When this is 0 or less, CopyWithProgress prints and reports nothing, and the size comparison
  // below is skipped.
  const std::int64_t length = response->content_length();
  FdWriter writer(file->fd(), tmp);
  if (base::Error err = CopyWithProgress(writer, *response, length, report, out)) {
    return base::Errorf("models: write: {}", err);
  }
  response.reset();  // the body is read: let the connection go
  // On disk before the rename, so that the model's name never points at missing data.
  if (::fsync(file->fd()) != 0) {
    return base::Errorf("models: write: {}", base::PathError("sync", tmp, errno));
  }

  if (def.checksum_sha256.empty()) {
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) {
      return base::Errorf("models: stat temp file: {}", base::PathError("stat", tmp, errno));
    }
    const auto size = static_cast<std::int64_t>(st.st_size);
    // Only the digest-less path compares sizes; with a digest, a short body fails at the hash
    // instead.
    if (length > 0 && size != length) {
      return base::Errorf("models: incomplete download (got {} bytes, want {})", size, length);
    }
    if (!IsLikelyInstalled(def, size)) {
      return base::Errorf("models: downloaded file is too small to be a valid {} model ({} bytes)",
                          def.display_name, size);
    }
    // Ends the progress line; an error above leaves it unterminated.
    out.Print("\n");
  } else {
    out.Print("\nVerifying checksum... ");
    base::Result<std::string> sum = Sha256File(tmp);
    if (!sum.ok()) return base::Errorf("models: checksum: {}", sum.error());
    if (*sum != def.checksum_sha256) {
      return base::Errorf("models: checksum mismatch (got {}, want {})", *sum, def.checksum_sha256);
    }
    out.Print("ok.\n");
  }

  // The rename replaces any older model in one step, so readers see either the old file or the
  // verified new one.
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    return base::Errorf("models: finalize: {}", base::LinkError("rename", tmp, dest, errno));
  }
  // The partial name no longer exists, so the cleanup must not unlink whatever might later take
  // it.
  cleanup.Release();
  out.Print(fmt::format("Saved to {}\n", dest));
  return {};
}

}  // namespace

base::Error DownloadDefinitionWithProgress(const Definition& def, std::string_view models_dir,
                                           ProgressFunc listener, const DownloadOptions& options) {
  const std::string dest = base::filepath::Join(models_dir, def.filename);
  // The destination path is the key: two directories give two transfers, while the same file gives
  // one.
  InflightRegistry::Ticket ticket = Inflight().StartOrJoin(dest, std::move(listener));
  // A joiner blocks here and returns the owner's error.
  if (!ticket.owner()) return ticket.Wait();
  const ProgressFunc report = [&ticket](double fraction) { ticket.Report(fraction); };
  base::Error err = Transfer(def, dest, report, options);
  ticket.Finish(err);
  return err;
}

namespace {

std::mutex base_url_mu;
std::string& BaseURL() {
  static std::string url;
  return url;
}

}  // namespace

void SetDownloadBaseURL(std::string base) {
  std::lock_guard lock(base_url_mu);
  BaseURL() = std::move(base);
}

base::Error DownloadWithProgress(std::string_view id, std::string_view models_dir,
                                 ProgressFunc listener) {
  const Definition* def = Find(id);
  if (def == nullptr) return ValidIDsError(id);
  std::string base;
  {
    std::lock_guard lock(base_url_mu);
    // Copied under the lock, so the download itself runs without holding it.
    base = BaseURL();
  }
  if (base.empty()) return DownloadDefinitionWithProgress(*def, models_dir, std::move(listener));
  // A copy, so the catalog's own row keeps its address; a base B gives B + "/ggml-medium.bin" for
  // that file.
  Definition moved = *def;
  moved.download_url = base + "/" + def->filename;
  return DownloadDefinitionWithProgress(moved, models_dir, std::move(listener));
}

base::Error Download(std::string_view id, std::string_view models_dir) {
  return DownloadWithProgress(id, models_dir, nullptr);
}

}  // namespace talvor::models
