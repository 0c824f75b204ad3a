#pragma once

// A file-system watcher over Linux inotify. It watches directories, never files themselves, so
// that a file replaced by an atomic rename is still watched: the replace shows up as a Create
// at the watched path, and later writes to the new file are reported too.
//
// Events and watcher errors come through one blocking stream, Next(), which ends when the
// watcher is closed; a watch loop is a worker that calls Next() until it returns nullopt.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/result.h"
#include "fswatch/event.h"

namespace talvor::fswatch {

// Returned by Add and Remove after Close.
extern const base::Error kErrClosed;
// Remove of a path that is not watched (wrapped with the path).
extern const base::Error kErrNonExistentWatch;
// The kernel's event queue overflowed: events were lost. Delivered through Next().
extern const base::Error kErrEventOverflow;

class Watcher {
 public:
  static base::Result<std::unique_ptr<Watcher>> New();
  // Closes the watcher.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Watches a path, which must exist.
  // - A file: its directory is watched and events for its name are reported under `path`
  //   (cleaned), whatever file is there at the time, so watching goes on after a replace or
  //   after the file is removed and made again. Files of one directory share one watch.
  // - A directory: every entry in it is reported (as the directory joined with the entry's
  //   name), and the directory's own attribute changes, removal and renaming. Subdirectories
  //   are not watched; a caller that wants them adds each one (new ones show up as Create).
  // Adding a path twice is harmless.
  base::Error Add(std::string_view path);
  // Stops watching a path given to Add. The directory's watch ends with its last user.
  // Events already read may still be delivered.
  base::Error Remove(std::string_view path);

  // Blocks until the next event or watcher error. nullopt once the watcher is closed (queued
  // events are dropped) or its inotify descriptor failed for good (after that error).
  // Safe to call from several threads; each item goes to one caller.
  std::optional<base::Result<Event>> Next();

  // Ends every watch and wakes callers blocked in Next(). Idempotent.
  base::Error Close();

 private:
  // One inotify watch: a directory and who uses it.
  struct DirWatch {
    std::string dir;                           // the path it was added under
    std::map<std::string, std::string> files;  // entry name -> path reported for it
    bool whole = false;                        // the directory itself was added
  };

  Watcher(int inotify_fd, int wake_fd);
  void ReadEvents(const char* buf, size_t len);  // with mu_ held
  void Drop(int wd);                             // with mu_ held

  const int inotify_fd_;
  const int wake_fd_;

  std::mutex read_mu_;  // one reader at a time; Close waits for it before closing descriptors
  std::mutex mu_;       // everything below
  bool closed_ = false;
  bool broken_ = false;
  std::deque<base::Result<Event>> queue_;
  std::unordered_map<int, DirWatch> by_wd_;
  std::unordered_map<std::string, int> wd_by_dir_;  // several paths may name one directory
};

}  // namespace talvor::fswatch
