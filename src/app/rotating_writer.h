#pragma once

// A size-rotated log file. Writes append to the file; a write that would take it past the size
// limit first renames it to "<stem>-<UTC time, ms>.<ext>" beside it and starts a new one.
// Backups beyond the count or older than the age are removed when the file is opened and after
// each rotation. The file and its directory are made on first write. Thread-safe; it never
// logs, so a logger may write through it.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/duration.h"
#include "base/error.h"

namespace talvor::app {

struct RotatingWriterOptions {
  std::string filename;
  std::int64_t max_size_bytes = 0;  // above 0
  std::int64_t max_backups = 0;     // 0 or less: no count limit
  base::Duration max_age{};         // 0 or less: no age limit
  const base::Clock* clock = nullptr;  // backup names and ages; the system clock by default
};

class RotatingWriter {
 public:
  explicit RotatingWriter(RotatingWriterOptions options);
  ~RotatingWriter();
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Writes all of `data` or fails. A write longer than the size limit fails with "write length
  // <n> exceeds maximum file size <max>".
  base::Error Write(std::string_view data);
  // Closes the file; a later write opens it again.
  base::Error Close();
  // Rotates now, whatever the size.
  base::Error Rotate();

  const std::string& filename() const { return options_.filename; }

  // The backup name for a rotation at `t`: talvor.log -> talvor-2025-03-01T14-05-09.123.log.
  static std::string BackupName(std::string_view filename, const base::Time& t);

 private:
  base::Error OpenExistingOrNew(std::size_t write_len);
  base::Error OpenNew();
  base::Error CloseFile();
  void Mill();

  RotatingWriterOptions options_;
  std::mutex mu_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// MiB to bytes and days to a duration, saturating: a huge setting means no limit in practice.
std::int64_t MegabytesToBytes(std::int64_t mb);
base::Duration DaysToDuration(std::int64_t days);

}  // namespace talvor::app
