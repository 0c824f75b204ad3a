#pragma once

// The file watching the configuration manager relies on, behind an interface so that tests can
// deliver events by hand: files added by path, events and watcher errors read from one blocking
// stream that ends when the watcher is closed.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "fswatch/event.h"

namespace talvor::config {

class FileWatcher {
 public:
  virtual ~FileWatcher() = default;
  // Watches one existing file, also across an atomic replace of it.
  virtual base::Error Add(std::string_view path) = 0;
  // The next event or watcher error; nullopt once the watcher is closed. Called by one worker
  // while other threads may call Close.
  virtual std::optional<base::Result<fswatch::Event>> Next() = 0;
  // Ends the stream. Idempotent.
  virtual base::Error Close() = 0;
};

using FileWatcherFactory = std::function<base::Result<std::unique_ptr<FileWatcher>>()>;

// The platform's watcher (inotify on the files' directories).
base::Result<std::unique_ptr<FileWatcher>> NewSystemFileWatcher();

}  // namespace talvor::config
