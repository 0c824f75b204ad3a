#pragma once

// The log file's record format: one JSON object per line with "time" (RFC 3339, fractional
// seconds without trailing zeros, the local offset), "level", "msg", then the attributes in
// order. Texts are escaped as JSON requires, without HTML escaping.

#include <functional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/structured_log.h"

namespace talvor::app {

// One record as a line ending in "\n".
std::string FormatJSONRecord(const base::Time& time, const base::LogRecord& record);

// Records at or above the minimum level go to `write` as JSON lines, stamped by `clock`.
class JSONLogHandler {
 public:
  using WriteFn = std::function<void(std::string_view line)>;

  JSONLogHandler(WriteFn write, base::LogLevel min_level,
                 const base::Clock& clock = base::SystemClock());

  bool Enabled(base::LogLevel level) const { return level >= min_level_; }
  void Handle(const base::LogRecord& record) const;

 private:
  WriteFn write_;
  base::LogLevel min_level_;
  const base::Clock& clock_;
};

}  // namespace talvor::app
