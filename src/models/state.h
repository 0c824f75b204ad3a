#pragma once

// Which catalog models are installed in a models directory, whether a newer file is published,
// the state of one model and deleting one. A file below the installed test's minimum size
// (MinValidSize) counts as absent everywhere.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "models/catalog.h"

namespace talvor::models {

// Compared by identity; wrapped with the model id as "<text>: <id>".
extern const base::Error kErrModelNotInstalled;   // "models: model not installed"
extern const base::Error kErrDownloadInProgress;  // "models: model download in progress"

struct ModelStatus {
  std::string size;  // the model id: whisper models are named after their size
  bool installed = false;
  bool has_update = false;
};

// One status per catalog row, in catalog order, has_update false.
std::vector<ModelStatus> LocalStatuses(std::string_view models_dir);

// The published size of a row's file, or -1 when unknown.
using RemoteSizeFunc = std::function<std::int64_t(const Definition&)>;

// LocalStatuses, then for each installed model in turn has_update when its published size
// (RemoteSize, up to 5 s each, on the caller's thread) is positive and differs from the local
// file's size.
std::vector<ModelStatus> AllStatuses(std::string_view models_dir);
std::vector<ModelStatus> AllStatuses(std::string_view models_dir, const RemoteSizeFunc& remote);

struct LocalModelState {
  std::string path;
  bool installed = false;
  std::int64_t size = 0;  // the installed file's size, else 0
  bool downloading = false;
  double progress = 0;  // 0 to 1 while downloading
};

// The state of one model; an unknown id gives ValidIDsError. It is downloading while a
// transfer to its path runs in this process, or while its partial file holds at least one byte
// and is locked by its writer; a partial file left behind by a dead process does not count.
base::Result<LocalModelState> LocalState(std::string_view models_dir, std::string_view id);

// Removes an installed model file. Refuses while it downloads (kErrDownloadInProgress) and
// when it is not installed (kErrModelNotInstalled; a too-small file stays where it is).
base::Error Delete(std::string_view id, std::string_view models_dir);

}  // namespace talvor::models
