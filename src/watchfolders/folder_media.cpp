/*
 * Lists the media files of a watched folder, maps a file to its path under the output folder,
 * names batch runs, reduces history entries to one per source path, and words log references and
 * completion notices.
 */
#include "watchfolders/folder_media.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "audiofile/audiofile.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "filebatch/inputs.h"
#include "logsafe/logsafe.h"

namespace talvor::watchfolders {

bool IsMediaPath(std::string_view path, bool ffmpeg_available) {
  // Blank paths and paths without an extension are refused before the audiofile check.
  if (base::TrimSpace(path).empty() || base::filepath::Ext(path).empty()) return false;
  return audiofile::IsSupportedPathWithFFmpeg(path, ffmpeg_available);
}

base::Result<std::vector<std::string>> CollectFolderMedia(std::string_view folder,
                                                          bool include_subfolders) {
  const std::string root = base::filepath::Clean(folder);
  // Checked once per call and reused for every file.
  const bool ffmpeg = audiofile::FFmpegAvailable();
  if (include_subfolders) {
    // With subfolders the listing comes from ExpandInputSpecs in the order it returns; only the
    // flat branch sorts here.
    auto specs = filebatch::ExpandInputSpecs({root}, ffmpeg);
    if (!specs.ok()) return specs.error();
    std::vector<std::string> out;
    out.reserve(specs.value().size());
    for (auto& s : specs.value()) out.push_back(std::move(s.Path));
    return out;
  }
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return base::PathError("open", root, errno);
  std::vector<std::string> out;
  // Cleared so that reaching the end of the directory, where readdir returns null without setting
  // errno, leaves it zero.
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    std::string path = base::filepath::Join(std::string_view(root), name);
    struct stat st{};
    // lstat does not follow links, so a link to a directory is not skipped here; entries lstat
    // cannot read are skipped without an error.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (IsMediaPath(path, ffmpeg)) out.push_back(std::move(path));
  }
  // Saved before closedir, which may itself change errno.
  const int read_err = errno;
  ::closedir(dir);
  if (read_err != 0) return base::PathError("readdirent", root, read_err);
  std::sort(out.begin(), out.end());
  return out;
}

std::string OutputRelativePath(std::string_view folder, std::string_view path) {
  auto rel = base::filepath::Rel(base::filepath::Clean(folder), path);
  // Falls back to the base name when no relative path exists or it is "."; folder "/w" with
  // "/w/sub/a.wav" gives "sub/a.wav", while "/w" itself gives "w".
  if (!rel.ok()) return base::filepath::Base(path);
  std::string r = base::filepath::Clean(rel.value());
  if (r.empty() || r == ".") return base::filepath::Base(path);
  return r;
}

std::string BatchRunID(std::string_view folder_id, const base::Time& now) {
  return fmt::format("{}-{}", folder_id, now.Local().Format("20060102T150405.000000000"));
}

std::vector<history::Entry> latestEntriesByPath(const std::vector<history::Entry>& entries) {
  std::vector<history::Entry> out;
  // std::less<> lets string_view keys be looked up without building a string.
  std::map<std::string, bool, std::less<>> seen;
  for (const auto& e : entries) {
    std::string_view p = base::TrimSpace(e.ingestion.source_media_path);
    // The first entry seen for each trimmed path wins, so the input order decides which one is
    // kept; blank paths are dropped.
    if (p.empty() || seen.contains(p)) continue;
    seen.emplace(std::string(p), true);
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> uniqueLatestPaths(const std::vector<history::Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : latestEntriesByPath(entries)) {
    out.emplace_back(base::TrimSpace(e.ingestion.source_media_path));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string safeFolderLogRef(const config::WatchFolder& folder) {
  std::string_view id = base::TrimSpace(folder.id);
  if (id.empty()) return logsafe::Label(folder.name);
  return fmt::format("folder:{}", id);
}

std::string CompletionBody(const config::WatchFolder& folder,
                           const std::vector<CompletionFile>& files, std::int64_t failed) {
  std::string name;
  if (!files.empty()) {
    name = files.front().name;
    // The file's name, else its path's base name, else the folder name below.
    if (name.empty()) name = files.front().path.empty() ? "" : base::filepath::Base(files.front().path);
  }
  if (name.empty()) name = folder.name;
  // failed is checked first, so a file error is reported only when failed is non-zero; with 3
  // failures and no first-file error the text is "Inbox completed with 3 failures".
  if (failed == 0) return fmt::format("{} transcribed from {}", name, folder.name);
  if (!files.empty() && !files.front().error.empty()) {
    return fmt::format("{} failed: {}", name, files.front().error);
  }
  if (failed == 1) return fmt::format("{} failed in {}", name, folder.name);
  return fmt::format("{} completed with {} failures", folder.name, failed);
}

}  // namespace talvor::watchfolders
