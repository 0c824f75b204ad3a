#pragma once

// Structured log records (Go's log/slog): a level, a message and attributes in order. Until the
// runtime installs a record sink, a record at INFO or above goes through the plain log as
// "LEVEL message key=value ..." (so to standard error, or to the plain sink), and DEBUG records
// are dropped, as slog's default logger does. Safe from any thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace talvor::base {

enum class LogLevel : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// "DEBUG", "INFO", "WARN", "ERROR".
std::string_view LogLevelName(LogLevel level);

struct LogAttr {
  using Value = std::variant<std::string, std::int64_t, double, bool>;

  LogAttr(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  LogAttr(std::string k, std::string_view v) : key(std::move(k)), value(std::string(v)) {}
  LogAttr(std::string k, const char* v) : key(std::move(k)), value(std::string(v)) {}
  LogAttr(std::string k, std::int64_t v) : key(std::move(k)), value(v) {}
  LogAttr(std::string k, int v) : key(std::move(k)), value(std::int64_t{v}) {}
  LogAttr(std::string k, double v) : key(std::move(k)), value(v) {}
  LogAttr(std::string k, bool v) : key(std::move(k)), value(v) {}

  std::string key;
  Value value;
};

struct LogRecord {
  LogLevel level;
  std::string_view message;
  std::span<const LogAttr> attrs;
};

// Receives every record, whatever its level (the sink filters). Called under the record lock,
// so records never interleave; a sink must not log.
using RecordSink = std::function<void(const LogRecord& record)>;

// Installs `sink` and returns the previous one; an empty sink restores the default.
RecordSink SetRecordSink(RecordSink sink);

void Log(LogLevel level, std::string_view message, std::initializer_list<LogAttr> attrs = {});
inline void LogDebug(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kDebug, message, attrs);
}
inline void LogInfo(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kInfo, message, attrs);
}
inline void LogWarn(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kWarn, message, attrs);
}
inline void LogError(std::string_view message, std::initializer_list<LogAttr> attrs = {}) {
  Log(LogLevel::kError, message, attrs);
}

// The default text form without time: "INFO msg key=value"; a text value is quoted (%q) when
// it is empty or holds blanks, quotes, '=' or unprintable runes, as slog's text output does.
std::string FormatRecordText(const LogRecord& record);

}  // namespace talvor::base
