/*
 * Reports where a model id is used: whether it is the current model and which watch folders
 * override to it, comparing ids trimmed and lowercased under a shared lock.
 */
#include <mutex>
#include <shared_mutex>
#include <string>

#include "base/strings.h"
#include "config/manager.h"

namespace talvor::config {
namespace {

std::string Key(std::string_view id) { return base::ToLower(base::TrimSpace(id)); }

}  // namespace

config::ModelUsage Manager::ModelUsage(std::string_view model_id) const {
  config::ModelUsage usage{.model_id = Key(model_id)};
  std::shared_lock lock(mu_);
  // Example: " Small " and a configured "small" both become "small" and match.
  usage.current = Key(cfg_.model) == usage.model_id;
  for (const WatchFolderRaw& f : cfg_.watch_folders) {
    if (Key(f.model_override) == usage.model_id) usage.watch_folders.push_back({f.id, f.name});
  }
  return usage;
}

}  // namespace talvor::config
