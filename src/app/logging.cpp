/*
 * Sets up the application's log file. It creates the logs directory, moves a log file left in the
 * data directory into it, and builds a size-rotating writer from the log policy. It then points
 * both the plain-line sink and the structured-record sink at one JSON handler that writes through
 * that writer. The previous sinks are kept in the returned LogFile, and Close restores them before
 * it closes the writer. Last, pruneLogs deletes other files that isTalvorLogFile accepts, first by
 * age and then by count, and it always skips the current file.
 */
#include "app/logging.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/json_log.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "logsafe/logsafe.h"
#include "store/private_files.h"

namespace talvor::app {
namespace {

// A layout for Time::Format. In the migration test, 2025-03-01 14:05:09 local time gives the
// suffix 20250301T140509.
constexpr std::string_view kMigratedTimeLayout = "20060102T150405";

// Keeps the nanoseconds of the modification time, so files written within the same second still
// sort apart when pruning by count.
base::Time ModTime(const struct stat& st) {
  return base::Unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

}  // namespace

LogFile::LogFile(std::unique_ptr<RotatingWriter> writer, base::LogSink previous_lines,
                 base::RecordSink previous_records)
    : writer_(std::move(writer)),
      previous_lines_(std::move(previous_lines)),
      previous_records_(std::move(previous_records)) {}

// A LogFile that is destroyed without Close still restores the sinks and closes the writer.
LogFile::~LogFile() { (void)Close(); }

base::Error LogFile::Close() {
  // The flag is set before any work, so a second call, including the one from the destructor,
  // returns an empty error and leaves the restored sinks alone.
  if (closed_) return {};
  closed_ = true;
  // Both setters wait for a sink call in progress, so nothing writes to the file after this.
  base::SetRecordSink(std::move(previous_records_));
  base::SetLogSink(std::move(previous_lines_));
  // The writer is closed only after the sinks no longer reach the handler, because the handler's
  // lambda holds a raw pointer to this writer.
  return writer_->Close();
}

std::unique_ptr<LogFile> setupLogging(std::string_view data_dir, std::string_view level,
                                      const config::LogPolicy& policy, const base::Clock& clock,
                                      std::FILE* out) {
  const std::string logs_dir = base::filepath::Join(data_dir, kLogsDirName);
  // A failure here is only logged and set-up carries on; the migration, writer and pruning each
  // run as usual.
  if (base::Error err = store::MkdirAll(logs_dir, 0755)) {
    base::Logf("logging: create logs directory: {}", err);
  }
  // Migration runs before the writer is built, so a root talvor.log is out of the way before
  // logs/talvor.log is used.
  if (base::Error err = migrateRootLog(data_dir, logs_dir, clock)) {
    base::Logf("logging: migrate root log: {}", err);
  }

  config::LogPolicy effective = policy;
  // Zero or a negative size falls back to 10 MiB; the test feeds 0 and -3 and sees rotation just
  // past 10 MiB.
  if (effective.max_size_mb <= 0) effective.max_size_mb = kDefaultLogMaxSizeMB;
  auto writer = std::make_unique<RotatingWriter>(RotatingWriterOptions{
      .filename = base::filepath::Join(logs_dir, kLogFileName),
      .max_size_bytes = MegabytesToBytes(effective.max_size_mb),
      .max_backups = effective.max_backups,
      .max_age = effective.retention_days > 0 ? DaysToDuration(effective.retention_days)
                                              : base::Duration{},
      .clock = &clock,
  });

  // A record that cannot be written is lost; the application runs on.
  auto handler = std::make_shared<JSONLogHandler>(
      [w = writer.get()](std::string_view line) { (void)w->Write(line); },
      level == "debug" ? base::LogLevel::kDebug : base::LogLevel::kInfo, clock);
  base::RecordSink previous_records =
      base::SetRecordSink([handler](const base::LogRecord& r) { handler->Handle(r); });
  base::LogSink previous_lines = base::SetLogSink([handler](std::string_view line) {
    // Plain lines become INFO records with no attributes, so both kinds of logging share one JSON
    // format.
    handler->Handle(base::LogRecord{base::LogLevel::kInfo, line, {}});
  });

  auto file = std::make_unique<LogFile>(std::move(writer), std::move(previous_lines),
                                        std::move(previous_records));
  std::fprintf(out, "log file: %s\n", file->path().c_str());
  std::fflush(out);
  // Pruning runs after the sinks are switched, so its own messages go to the new file. The
  // writer's path is passed as the current file so it is never deleted.
  pruneLogs(logs_dir, file->path(), effective, clock.Now());
  return file;
}

base::Error migrateRootLog(std::string_view data_dir, std::string_view logs_dir,
                           const base::Clock& clock) {
  const std::string old_path = base::filepath::Join(data_dir, kLogFileName);
  struct stat st {};
  if (::stat(old_path.c_str(), &st) != 0) {
    // A missing root log means there is nothing to migrate, which is not an error.
    if (errno == ENOENT) return {};
    return base::PathError("stat", old_path, errno);
  }
  // A directory with the log's name is left where it is.
  if (S_ISDIR(st.st_mode)) return {};

  std::string target = base::filepath::Join(logs_dir, kMigratedLogName);
  // When talvor.migrated.log already exists, a second migration gets a local-time suffix instead,
  // as in "talvor.migrated-20250301T140509.log".
  if (::stat(target.c_str(), &st) == 0) {
    target = base::filepath::Join(
        logs_dir, "talvor.migrated-" + clock.Now().Local().Format(kMigratedTimeLayout) + ".log");
  } else if (errno != ENOENT) {
    return base::PathError("stat", target, errno);
  }
  if (::rename(old_path.c_str(), target.c_str()) != 0) {
    return base::LinkError("rename", old_path, target, errno);
  }
  return {};
}

void pruneLogs(std::string_view logs_dir, std::string_view current,
               const config::LogPolicy& policy, const base::Time& now) {
  const std::string dir(logs_dir);
  DIR* d = ::opendir(dir.c_str());
  // Nothing is pruned when the directory can't be opened; only the open error is logged.
  if (!d) {
    base::Logf("logging: prune read: {}", base::PathError("open", dir, errno));
    return;
  }
  struct Candidate {
    std::string path;
    base::Time mod_time;
  };
  std::vector<Candidate> candidates;
  const std::string current_clean = base::filepath::Clean(current);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = base::filepath::Join(dir, name);
    struct stat st {};
    // lstat judges a symlink by itself, so a matching link is a candidate and unlink removes only
    // the link.
    if (::lstat(path.c_str(), &st) != 0) {
      base::Logf("logging: prune stat {}: {}", logsafe::Path(path),
                 base::PathError("lstat", path, errno));
      continue;
    }
    if (S_ISDIR(st.st_mode) || !isTalvorLogFile(name)) continue;
    // Cleaned paths are compared, so a current path given as "logs/./talvor.log" still matches the
    // entry and is kept.
    if (base::filepath::Clean(path) == current_clean) continue;
    candidates.push_back({path, ModTime(st)});
  }
  ::closedir(d);

  if (policy.retention_days > 0) {
    // Example: now 2026-03-01 12:00 with 14 days gives a cutoff of 2026-02-15 12:00. A file 15
    // days old is removed, one 13 days old is kept, and one exactly at the cutoff is kept.
    const base::Time cutoff =
        now.Add(base::Duration{-DaysToDuration(policy.retention_days).ns});
    std::vector<Candidate> kept;
    for (Candidate& c : candidates) {
      if (!c.mod_time.Before(cutoff)) {
        kept.push_back(std::move(c));
        continue;
      }
      const std::string safe = logsafe::Path(c.path);
      if (::unlink(c.path.c_str()) != 0) {
        base::Logf("logging: prune old {}: {}", safe, base::PathError("remove", c.path, errno));
      } else {
        base::LogDebug("pruned old log file", {{"path", safe}});
      }
    }
    // Files whose removal failed are not kept either, so they don't count toward max_backups
    // below.
    candidates = std::move(kept);
  }

  // A max_backups of zero or less turns off the count limit. The size is widened to int64 for the
  // comparison.
  if (policy.max_backups > 0 &&
      static_cast<std::int64_t>(candidates.size()) > policy.max_backups) {
    // Sorts newest first. The sort is stable, so equal times keep their directory order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                       return a.mod_time.After(b.mod_time);
                     });
    // With 10 candidates and max_backups 3, indexes 3 to 9 are removed, which are the seven
    // oldest.
    for (std::size_t i = static_cast<std::size_t>(policy.max_backups); i < candidates.size();
         ++i) {
      const std::string safe = logsafe::Path(candidates[i].path);
      if (::unlink(candidates[i].path.c_str()) != 0) {
        base::Logf("logging: prune extra {}: {}", safe,
                   base::PathError("remove", candidates[i].path, errno));
      } else {
        base::LogDebug("pruned extra log file", {{"path", safe}});
      }
    }
  }
}

bool isTalvorLogFile(std::string_view name) {
  if (name == kLogFileName) return true;
  std::string_view rest = name;
  // Only one trailing ".gz" is stripped: "talvor-x.log.gz" becomes "talvor-x.log", while
  // "talvor.gz" becomes "talvor" and fails the ".log" check.
  if (base::filepath::Ext(rest) == ".gz") rest.remove_suffix(3);
  // The prefix is checked on the whole name, so "my-talvor.log" is rejected and "talvor-dir.log"
  // is accepted.
  return base::filepath::Ext(rest) == ".log" && base::HasPrefix(rest, "talvor");
}

}  // namespace talvor::app
