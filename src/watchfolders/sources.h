#pragma once

// The platform and store facilities the manager uses, behind narrow interfaces so that tests can
// drive them: the history's two watched-folder queries and a directory watcher.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "fswatch/event.h"
#include "history/entry.h"

namespace talvor::history {
class Log;
}

namespace talvor::watchfolders {

class HistorySource {
 public:
  virtual ~HistorySource() = default;
  // sqldb::kErrNoRows when no entry has that source media path.
  virtual base::Result<history::Entry> LatestBySourcePath(std::string_view path) = 0;
  // Newest first.
  virtual base::Result<std::vector<history::Entry>> ByWatchFolderID(std::string_view id) = 0;
  // sqldb::kErrNoRows when missing.
  virtual base::Result<history::ModeSnapshot> ModeSnapshotByID(std::int64_t id) = 0;
  virtual base::Result<history::ReplacementSnapshot> ReplacementSnapshotByID(std::int64_t id) = 0;
  // Stores a new entry, pruning to the newest `max_entries` (0 or less: no pruning).
  virtual base::Error Add(const history::Entry& entry, int max_entries) = 0;
};

// Over an open history log, which must outlive it.
std::unique_ptr<HistorySource> LogHistory(history::Log& log);

class DirWatcher {
 public:
  virtual ~DirWatcher() = default;
  virtual base::Error Add(std::string_view dir) = 0;
  virtual base::Error Remove(std::string_view dir) = 0;
  // Blocks for the next event or error; nullopt once closed.
  virtual std::optional<base::Result<fswatch::Event>> Next() = 0;
  virtual base::Error Close() = 0;
};

using WatcherFactory = std::function<base::Result<std::unique_ptr<DirWatcher>>()>;

// The inotify watcher.
base::Result<std::unique_ptr<DirWatcher>> NewSystemWatcher();

}  // namespace talvor::watchfolders
