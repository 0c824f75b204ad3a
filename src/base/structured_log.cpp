/*
 * Formats a structured record as one text line and routes each record either to an installed
 * record sink or to the plain log. One mutex guards the sink. Log holds it while the sink runs and
 * releases it before the default path formats and writes the line. A text key or value is quoted
 * only when it would be ambiguous in key=value form.
 */
#include "base/structured_log.h"

#include <mutex>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace talvor::base {
namespace {

std::mutex& RecordMutex() {
  static std::mutex mu;
  return mu;
}

RecordSink& CurrentRecordSink() {
  static RecordSink sink;
  return sink;
}

// Quoting is needed for an empty text, an invalid byte (U+FFFD of width 1, as opposed to a real
// U+FFFD of width 3), a blank, a quote, '=' or an unprintable rune.
bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (std::size_t i = 0; i < s.size();) {
    auto [r, width] = DecodeRune(s.substr(i));
    if (r == kRuneError && width == 1) return true;
    if (r == ' ' || r == '"' || r == '=' || !IsPrint(r)) return true;
    i += width;
  }
  return false;
}

void AppendText(std::string& out, std::string_view s) {
  if (NeedsQuoting(s)) {
    AppendQuote(out, s);
  } else {
    out.append(s);
  }
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug: return "DEBUG";
    case LogLevel::kInfo: return "INFO";
    case LogLevel::kWarn: return "WARN";
    case LogLevel::kError: return "ERROR";
  }
  return "INFO";
}

std::string FormatRecordText(const LogRecord& record) {
  std::string out(LogLevelName(record.level));
  out.push_back(' ');
  out.append(record.message);
  for (const LogAttr& a : record.attrs) {
    out.push_back(' ');
    AppendText(out, a.key);
    out.push_back('=');
    // The variant is tested alternative by alternative; once string, int64 and double are ruled
    // out, only bool remains, so std::get<bool> cannot throw.
    if (const auto* s = std::get_if<std::string>(&a.value)) {
      AppendText(out, *s);
    } else if (const auto* i = std::get_if<std::int64_t>(&a.value)) {
      out.append(fmt::format("{}", *i));
    } else if (const auto* d = std::get_if<double>(&a.value)) {
      json::AppendFloat(out, *d);
    } else {
      out.append(std::get<bool>(a.value) ? "true" : "false");
    }
  }
  return out;
}

RecordSink SetRecordSink(RecordSink sink) {
  std::lock_guard lock(RecordMutex());
  std::swap(CurrentRecordSink(), sink);
  return sink;
}

void Log(LogLevel level, std::string_view message, std::initializer_list<LogAttr> attrs) {
  const LogRecord record{level, message, std::span<const LogAttr>(attrs.begin(), attrs.size())};
  {
    std::lock_guard lock(RecordMutex());
    if (CurrentRecordSink()) {
      CurrentRecordSink()(record);
      // Returning inside the lock scope means that while a sink is installed, the plain path is
      // skipped at every level.
      return;
    }
  }
  // Only the default path drops DEBUG: kDebug is -4, below kInfo's 0.
  if (level < LogLevel::kInfo) return;
  LogLine(FormatRecordText(record));
}

}  // namespace talvor::base
