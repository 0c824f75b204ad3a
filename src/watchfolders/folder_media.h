#pragma once

// The pure pieces of watched-folder work: which files a folder holds, how a file's output path
// and batch ids are made, which history entries stand for a folder's files, the texts of log
// references and notifications.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "config/runtime.h"
#include "history/entry.h"

namespace talvor::watchfolders {

// Not blank, with an extension, and of a supported format (ffmpeg's with `ffmpeg_available`).
bool IsMediaPath(std::string_view path, bool ffmpeg_available);

// The supported media files of a folder, sorted bytewise: the whole tree with subfolders, else the
// folder's own entries. ffmpeg is looked up once per call.
base::Result<std::vector<std::string>> CollectFolderMedia(std::string_view folder,
                                                          bool include_subfolders);

// Below the folder (cleaned); the base name when that fails or gives "" or ".".
std::string OutputRelativePath(std::string_view folder, std::string_view path);

// "<id>-" and the local time as 20060102T150405.000000000.
std::string BatchRunID(std::string_view folder_id, const base::Time& now);

// The newest entry per trimmed source media path (entries come newest first); blank paths skipped.
std::vector<history::Entry> latestEntriesByPath(const std::vector<history::Entry>& entries);
// Their trimmed paths in byte order.
std::vector<std::string> uniqueLatestPaths(const std::vector<history::Entry>& entries);

// "folder:<id>", or the safe label of the name for a folder without id.
std::string safeFolderLogRef(const config::WatchFolder& folder);

// The body of the notification after an event batch. `failed` counts failed files.
struct CompletionFile {
  std::string name;
  std::string path;
  std::string error;
};
std::string CompletionBody(const config::WatchFolder& folder, const std::vector<CompletionFile>& files,
                           std::int64_t failed);

}  // namespace talvor::watchfolders
