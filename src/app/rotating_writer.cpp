/*
 * Writes a log file that is renamed aside with a UTC timestamp and restarted whenever the next
 * write would push it past the size limit, or on demand. Each rotation, and the first open, prunes
 * the timestamped backups beside it by count and by age. One mutex guards every public call; the
 * file is opened lazily on the first write, appending to an existing file when it still has room.
 */
#include "app/rotating_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "base/time.h"
#include "store/private_files.h"

namespace talvor::app {
namespace {

// Writes and parses backup stamps alike, so any file whose middle part does not parse is not
// treated as a backup.
constexpr std::string_view kBackupTimeLayout = "2006-01-02T15-04-05.000";
constexpr std::int64_t kMiB = 1024 * 1024;

// "talvor.log" -> {"talvor-", ".log"}.
std::pair<std::string, std::string> PrefixAndExt(std::string_view filename) {
  const std::string name = base::filepath::Base(filename);
  const std::string ext = base::filepath::Ext(name);
  return {name.substr(0, name.size() - ext.size()) + "-", ext};
}

}  // namespace

// Saturates instead of overflowing: values above max/MiB return the int64 maximum; 3 gives
// 3145728.
std::int64_t MegabytesToBytes(std::int64_t mb) {
  if (mb > std::numeric_limits<std::int64_t>::max() / kMiB) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return mb * kMiB;
}

base::Duration DaysToDuration(std::int64_t days) {
  constexpr std::int64_t kDay = 24 * base::kHour.ns;
  // Clamps to kMaxDuration when days times a day's nanoseconds would overflow.
  if (days > base::kMaxDuration.ns / kDay) return base::kMaxDuration;
  return base::Duration{days * kDay};
}

RotatingWriter::RotatingWriter(RotatingWriterOptions options) : options_(std::move(options)) {
  // A null clock means the system clock, which stamps backup names and sets Mill's age cut-off.
  if (!options_.clock) options_.clock = &base::SystemClock();
}

// Close's error is dropped since a destructor cannot report it.
RotatingWriter::~RotatingWriter() { (void)Close(); }

std::string RotatingWriter::BackupName(std::string_view filename, const base::Time& t) {
  auto [prefix, ext] = PrefixAndExt(filename);
  // Example: dir/talvor.log becomes dir/talvor-<UTC stamp>.log, the shape Mill scans for.
  return base::filepath::Join(base::filepath::Dir(filename),
                              prefix + t.UTC().Format(kBackupTimeLayout) + ext);
}

base::Error RotatingWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  const auto len = static_cast<std::int64_t>(data.size());
  // A single write larger than the limit is refused, so a freshly started file can always take any
  // accepted write.
  if (len > options_.max_size_bytes) {
    return base::NewError(fmt::format("write length {} exceeds maximum file size {}", len,
                                      options_.max_size_bytes));
  }
  if (fd_ < 0) {
    if (base::Error err = OpenExistingOrNew(data.size())) return err;
  }
  // Rotates before writing so the file never passes the limit: with a limit of 10, size 8 and a
  // 3-byte write, 11 > 10 starts a new file and the 3 bytes go there.
  if (size_ + len > options_.max_size_bytes) {
    if (base::Error err = CloseFile()) return err;
    if (base::Error err = OpenNew()) return err;
    Mill();
  }
  if (base::Error err = store::WriteAll(fd_, data, options_.filename)) return err;
  // size_ grows only after the whole write succeeded.
  size_ += len;
  return {};
}

base::Error RotatingWriter::Close() {
  std::lock_guard lock(mu_);
  return CloseFile();
}

base::Error RotatingWriter::Rotate() {
  std::lock_guard lock(mu_);
  if (base::Error err = CloseFile()) return err;
  // Works with no file open too: CloseFile is then a no-op and OpenNew still renames an existing
  // file aside.
  if (base::Error err = OpenNew()) return err;
  Mill();
  return {};
}

base::Error RotatingWriter::CloseFile() {
  if (fd_ < 0) return {};
  // fd_ is cleared before close, so even a failed close leaves the writer closed and the next
  // Write reopens.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return base::PathError("close", options_.filename, errno);
  return {};
}

base::Error RotatingWriter::OpenExistingOrNew(std::size_t write_len) {
  // Prunes once at first open, before any rotation happens.
  Mill();
  struct stat st {};
  if (::stat(options_.filename.c_str(), &st) != 0) {
    if (errno == ENOENT) return OpenNew();
    return base::PathError("stat", options_.filename, errno);
  }
  // Uses >= where Write uses >, so a first write that would exactly fill an existing file starts a
  // new one.
  if (st.st_size + static_cast<std::int64_t>(write_len) >= options_.max_size_bytes) {
    if (base::Error err = OpenNew()) return err;
    Mill();
    return {};
  }
  const int fd = ::open(options_.filename.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  // A file that cannot be opened for appending is set aside and a new one started.
  if (fd < 0) return OpenNew();
  fd_ = fd;
  // Size is taken from the stat so later rotation counts the bytes already there.
  size_ = st.st_size;
  return {};
}

base::Error RotatingWriter::OpenNew() {
  const std::string dir = base::filepath::Dir(options_.filename);
  if (base::Error err = store::MkdirAll(dir, 0755)) return err;
  struct stat st {};
  // lstat, not stat, so a symlink or any other entry at the name is renamed aside instead of
  // followed.
  if (::lstat(options_.filename.c_str(), &st) == 0) {
    const std::string backup = BackupName(options_.filename, options_.clock->Now());
    if (::rename(options_.filename.c_str(), backup.c_str()) != 0) {
      return base::LinkError("rename", options_.filename, backup, errno);
    }
  }
  const int fd = ::open(options_.filename.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::PathError("open", options_.filename, errno);
  fd_ = fd;
  size_ = 0;
  return {};
}

void RotatingWriter::Mill() {
  // With neither a count nor an age limit there is nothing to prune.
  if (options_.max_backups <= 0 && options_.max_age.ns <= 0) return;
  const std::string dir = base::filepath::Dir(options_.filename);
  auto [prefix, ext] = PrefixAndExt(options_.filename);
  struct Backup {
    std::string path;
    base::Time time;
  };
  std::vector<Backup> backups;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    // The live file talvor.log lacks the dash, so it never matches the backup prefix.
    if (!base::HasPrefix(name, prefix) || !base::HasSuffix(name, ext)) continue;
    // Guards the substr below when prefix and extension overlap in a short name.
    if (name.size() < prefix.size() + ext.size()) continue;
    const std::string_view stamp =
        name.substr(prefix.size(), name.size() - prefix.size() - ext.size());
    auto t = base::Parse(kBackupTimeLayout, stamp);
    if (!t.ok()) continue;
    const std::string path = base::filepath::Join(dir, name);
    struct stat st {};
    // Only regular files are counted, so symlinks and directories with a matching name are never
    // unlinked.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    backups.push_back({path, t.value()});
  }
  ::closedir(d);
  // Newest first, so the entries past max_backups are the oldest.
  std::sort(backups.begin(), backups.end(),
            [](const Backup& a, const Backup& b) { return a.time.After(b.time); });

  if (options_.max_backups > 0 &&
      static_cast<std::int64_t>(backups.size()) > options_.max_backups) {
    for (std::size_t i = static_cast<std::size_t>(options_.max_backups); i < backups.size(); ++i) {
      (void)::unlink(backups[i].path.c_str());
    }
    // The age check then runs only over the kept ones.
    backups.resize(static_cast<std::size_t>(options_.max_backups));
  }
  if (options_.max_age.ns > 0) {
    const base::Time cutoff =
        options_.clock->Now().Add(base::Duration{-options_.max_age.ns});
    for (const Backup& b : backups) {
      // Unlink failures are ignored; a backup that stays is found again at the next prune.
      if (b.time.Before(cutoff)) (void)::unlink(b.path.c_str());
    }
  }
}

}  // namespace talvor::app
