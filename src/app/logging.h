#pragma once

// The application's log file: set up once at start, after the configuration is loaded. From then
// on plain log lines and structured records land in logs/talvor.log as JSON lines, rotated by
// size; a log file of older versions is moved into the logs folder and old files are pruned.
// Every failure here is logged and ignored.

#include <memory>
#include <string>
#include <string_view>

#include "app/rotating_writer.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/log.h"
#include "base/structured_log.h"
#include "config/runtime.h"

namespace talvor::app {

inline constexpr std::string_view kLogsDirName = "logs";
inline constexpr std::string_view kLogFileName = "talvor.log";
inline constexpr std::string_view kMigratedLogName = "talvor.migrated.log";
inline constexpr std::int64_t kDefaultLogMaxSizeMB = 10;

// What setupLogging returns: the open log file. Close puts the previous sinks back, then
// flushes and closes the file; lines logged afterwards land where they went before set-up.
class LogFile {
 public:
  LogFile(std::unique_ptr<RotatingWriter> writer, base::LogSink previous_lines,
          base::RecordSink previous_records);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Idempotent.
  base::Error Close();
  const std::string& path() const { return writer_->filename(); }

 private:
  std::unique_ptr<RotatingWriter> writer_;
  base::LogSink previous_lines_;
  base::RecordSink previous_records_;
  bool closed_ = false;
};

// `level` "debug" (exactly) enables DEBUG records. Prints "log file: <path>" on `out`.
std::unique_ptr<LogFile> setupLogging(std::string_view data_dir, std::string_view level,
                                      const config::LogPolicy& policy,
                                      const base::Clock& clock = base::SystemClock(),
                                      std::FILE* out = stdout);

// Moves <data_dir>/talvor.log into the logs directory as talvor.migrated.log, or as
// talvor.migrated-<local time>.log when that exists.
base::Error migrateRootLog(std::string_view data_dir, std::string_view logs_dir,
                           const base::Clock& clock = base::SystemClock());

// Removes this application's log files other than `current`: those modified before now minus
// the retention, then all but the newest max_backups. Failures are logged.
void pruneLogs(std::string_view logs_dir, std::string_view current,
               const config::LogPolicy& policy, const base::Time& now);

// talvor.log, or a name beginning "talvor" ending in ".log" (a final ".gz" aside).
bool isTalvorLogFile(std::string_view name);

}  // namespace talvor::app
