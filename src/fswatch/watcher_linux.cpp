/*
 * Implements the directory-based watcher on inotify, plus an eventfd used only to wake readers.
 * Add and Remove keep two maps under mu_: inotify descriptor to DirWatch record, and directory
 * path to descriptor. Next, holding read_mu_, polls both descriptors and reads raw events, which
 * ReadEvents turns into Events or errors on a queue that Next pops. Close marks the watcher closed
 * and signals the eventfd, then waits for read_mu_ before closing the descriptors.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/filepath.h"
#include "base/oserror.h"
#include "fswatch/watcher.h"

namespace talvor::fswatch {

const base::Error kErrClosed = base::NewError("fswatch: watcher already closed");
const base::Error kErrNonExistentWatch = base::NewError("fswatch: can't remove non-existent watch");
const base::Error kErrEventOverflow = base::NewError("fswatch: queue or buffer overflow");

namespace {

// IN_EXCL_UNLINK: a replaced file that someone still writes to is no longer news.
constexpr uint32_t kDirMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE |
                              IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR | IN_EXCL_UNLINK;

uint32_t OpsOf(uint32_t mask) {
  uint32_t ops = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops |= kCreate;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) ops |= kWrite;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) ops |= kRemove;
  if (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) ops |= kRename;
  if (mask & IN_ATTRIB) ops |= kChmod;
  return ops;
}

}  // namespace

base::Result<std::unique_ptr<Watcher>> Watcher::New() {
  // Non-blocking, so a read after poll that finds nothing returns EAGAIN instead of blocking while
  // read_mu_ is held.
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) return base::Wrap(base::ErrnoError(errno), "fswatch: inotify_init1");
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    const int e = errno;
    ::close(in);
    return base::Wrap(base::ErrnoError(e), "fswatch: eventfd");
  }
  return std::unique_ptr<Watcher>(new Watcher(in, wake));
}

Watcher::Watcher(int inotify_fd, int wake_fd) : inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}

Watcher::~Watcher() { (void)Close(); }

base::Error Watcher::Add(std::string_view path) {
  const std::string clean = base::filepath::Clean(path);
  struct stat st{};
  // A missing path fails here; a path that is not a directory is watched through its parent
  // folder.
  if (::stat(clean.c_str(), &st) != 0) return base::PathError("watch", clean, errno);
  const bool is_dir = S_ISDIR(st.st_mode);
  const std::string dir = is_dir ? clean : base::filepath::Dir(clean);

  std::lock_guard lock(mu_);
  if (closed_) return kErrClosed;
  auto known = wd_by_dir_.find(dir);
  int wd = 0;
  if (known != wd_by_dir_.end()) {
    wd = known->second;
  } else {
    wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), kDirMask);
    if (wd < 0) return base::PathError("watch", dir, errno);
    wd_by_dir_.emplace(dir, wd);
  }
  // Another path for a directory already watched gets the same descriptor: it shares the
  // record, and whole-directory events keep the first path.
  DirWatch& w = by_wd_[wd];
  if (w.dir.empty()) w.dir = dir;
  if (is_dir) {
    w.whole = true;
  } else {
    w.files.insert_or_assign(base::filepath::Base(clean), clean);
  }
  return {};
}

base::Error Watcher::Remove(std::string_view path) {
  const std::string clean = base::filepath::Clean(path);
  std::lock_guard lock(mu_);
  if (closed_) return kErrClosed;
  int wd = -1;
  // A folder given to Add as a whole is matched first. Otherwise the path is looked up as a file
  // in its parent's record, and it matches only if the stored path equals it.
  if (auto it = wd_by_dir_.find(clean); it != wd_by_dir_.end() && by_wd_.at(it->second).whole) {
    wd = it->second;
    by_wd_.at(wd).whole = false;
  } else if (auto parent = wd_by_dir_.find(base::filepath::Dir(clean));
             parent != wd_by_dir_.end()) {
    DirWatch& w = by_wd_.at(parent->second);
    auto file = w.files.find(base::filepath::Base(clean));
    if (file != w.files.end() && file->second == clean) {
      wd = parent->second;
      w.files.erase(file);
    }
  }
  if (wd < 0) return base::Errorf("{}: {}", kErrNonExistentWatch, clean);
  const DirWatch& w = by_wd_.at(wd);
  // The kernel watch ends only when neither the whole folder nor any file still uses it.
  if (!w.whole && w.files.empty()) {
    ::inotify_rm_watch(inotify_fd_, wd);  // its IN_IGNORED finds no record and is skipped
    Drop(wd);
  }
  return {};
}

void Watcher::Drop(int wd) {
  by_wd_.erase(wd);
  // Erases every folder path that maps to this descriptor.
  for (auto it = wd_by_dir_.begin(); it != wd_by_dir_.end();) {
    it = it->second == wd ? wd_by_dir_.erase(it) : std::next(it);
  }
}

void Watcher::ReadEvents(const char* buf, size_t len) {
  // Each record is a fixed header followed by ev.len bytes of name; the loop stops once a full
  // header no longer fits.
  for (size_t off = 0; off + sizeof(inotify_event) <= len;) {
    inotify_event ev;
    // The header is copied out rather than cast, so reading it does not depend on its alignment
    // within buf.
    std::memcpy(&ev, buf + off, sizeof ev);
    const char* name_at = buf + off + sizeof(inotify_event);
    off += sizeof(inotify_event) + ev.len;
    // Overflow is checked before the descriptor lookup, because an overflow event belongs to no
    // watch.
    if (ev.mask & IN_Q_OVERFLOW) {
      queue_.emplace_back(kErrEventOverflow);
      continue;
    }
    auto rec = by_wd_.find(ev.wd);
    // Events for a descriptor already dropped are skipped, such as the IN_IGNORED that follows
    // Remove.
    if (rec == by_wd_.end()) continue;
    if (ev.mask & IN_IGNORED) {  // the kernel ended the watch (directory gone, unmounted)
      Drop(ev.wd);
      continue;
    }
    const DirWatch& w = rec->second;
    const uint32_t ops = OpsOf(ev.mask);
    if (ops == 0) continue;
    // The kernel pads the name with NUL bytes up to ev.len, so strnlen finds its real end.
    const std::string_view name(name_at, ev.len == 0 ? 0 : ::strnlen(name_at, ev.len));
    if (!name.empty()) {
      // A file added by name is reported under its own path, even when the whole folder is watched
      // too.
      if (auto file = w.files.find(std::string(name)); file != w.files.end()) {
        queue_.push_back(Event{file->second, ops});
      } else if (w.whole) {
        queue_.push_back(Event{base::filepath::Join(w.dir, name), ops});
      }
      continue;
    }
    // The directory itself.
    if (w.whole) queue_.push_back(Event{w.dir, ops});
    if (ev.mask & IN_MOVE_SELF) {
      // The watched paths no longer lead here; reporting later events under them would lie.
      for (const auto& [n, file_path] : w.files) queue_.push_back(Event{file_path, kRename});
      ::inotify_rm_watch(inotify_fd_, ev.wd);
      Drop(ev.wd);
    }
  }
}

std::optional<base::Result<Event>> Watcher::Next() {
  // The lock is held for the whole call, so one reader polls and reads at a time; Close takes it
  // to know no one still uses the descriptors.
  std::lock_guard reader(read_mu_);
  alignas(inotify_event) char buf[16 * 1024];
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return std::nullopt;
      if (!queue_.empty()) {
        base::Result<Event> item = std::move(queue_.front());
        queue_.pop_front();
        return item;
      }
      // A broken watcher first hands out what is queued, including its error, and then ends.
      if (broken_) return std::nullopt;
    }
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Waits with no timeout; Close wakes it through the eventfd.
    if (::poll(fds, 2, -1) < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      std::lock_guard lock(mu_);
      broken_ = true;
      queue_.emplace_back(base::Wrap(base::ErrnoError(e), "fswatch: poll"));
      continue;
    }
    // Once Close has written to the eventfd, it stays readable, so every reader loops back and
    // sees closed_.
    if (fds[1].revents != 0) continue;  // Close: seen at the top
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
    // errno is saved before taking the lock.
    const int e = errno;
    std::lock_guard lock(mu_);
    if (n > 0) {
      ReadEvents(buf, static_cast<size_t>(n));
    } else if (n == 0 || (e != EAGAIN && e != EINTR)) {
      broken_ = true;
      queue_.emplace_back(base::Wrap(base::ErrnoError(n == 0 ? EIO : e), "fswatch: read"));
    }
  }
}

base::Error Watcher::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return {};
    closed_ = true;
    queue_.clear();
  }
  const uint64_t one = 1;
  // Wakes every reader; the counter is never read back, so it stays readable.
  ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
  (void)ignored;
  // Descriptors are closed only when no reader polls them.
  std::lock_guard reader(read_mu_);
  // By this point no reader is inside Next, so the maps and descriptors can be released.
  std::lock_guard lock(mu_);
  by_wd_.clear();
  wd_by_dir_.clear();
  base::Error err;
  if (::close(inotify_fd_) != 0) err = base::Wrap(base::ErrnoError(errno), "fswatch: close");
  ::close(wake_fd_);
  return err;
}

}  // namespace talvor::fswatch
