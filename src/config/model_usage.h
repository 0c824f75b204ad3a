#pragma once

// Whether a whisper model may be deleted: not while it is the global default or a watched
// folder names it as its model.

#include <string>
#include <vector>

#include "base/json.h"

namespace talvor::config {

struct ModelWatchFolderRef {
  std::string id;
  std::string name;

  bool operator==(const ModelWatchFolderRef&) const = default;
};

// JSON keys "model_id", "current", "watch_folders" (null when none).
struct ModelUsage {
  std::string model_id;  // trimmed and lower-cased
  bool current = false;  // the global default model
  std::vector<ModelWatchFolderRef> watch_folders{};  // in the order of the settings

  bool DeleteBlocked() const;
  // Why deletion is refused, for the user; empty when it is allowed.
  std::string DeleteBlockReason() const;
  // Each folder's trimmed name, else its trimmed id, else "unnamed".
  std::vector<std::string> WatchFolderLabels() const;

  bool operator==(const ModelUsage&) const = default;
};

base::json::Value ToJSON(const ModelUsage& usage);

}  // namespace talvor::config
