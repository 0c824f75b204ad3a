/*
 * Builds one JSON log line per record: the time in local time with nanosecond RFC 3339 formatting,
 * the level name, the message, then one member per attribute, written according to which
 * alternative its value holds. JSONLogHandler drops records below its minimum level, stamps the
 * rest with its clock's current time and passes the finished line to its write function.
 */
#include "app/json_log.h"

#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "base/time.h"

namespace talvor::app {

std::string FormatJSONRecord(const base::Time& time, const base::LogRecord& record) {
  std::string out = "{\"time\":\"";
  time.Local().AppendFormat(out, base::kRFC3339Nano);
  out.append("\",\"level\":\"");
  out.append(base::LogLevelName(record.level));
  out.append("\",\"msg\":");
  base::json::AppendString(out, record.message, false);
  // Attributes are written in record order with no de-duplication, so a repeated key, or one equal
  // to "time", "level" or "msg", appears twice in the object.
  for (const base::LogAttr& a : record.attrs) {
    out.push_back(',');
    base::json::AppendString(out, a.key, false);
    out.push_back(':');
    if (const auto* s = std::get_if<std::string>(&a.value)) {
      base::json::AppendString(out, *s, false);
    } else if (const auto* i = std::get_if<std::int64_t>(&a.value)) {
      fmt::format_to(std::back_inserter(out), "{}", *i);
    } else if (const auto* d = std::get_if<double>(&a.value)) {
      // JSON has no NaN or infinities: those go as text.
      if (std::isfinite(*d)) {
        base::json::AppendFloat(out, *d);
      } else {
        // fmt writes these as nan, inf or -inf, so a NaN attribute becomes the JSON string "nan"
        // rather than an invalid bare token.
        base::json::AppendString(out, fmt::format("{}", *d), false);
      }
    } else {
      out.append(std::get<bool>(a.value) ? "true" : "false");
    }
  }
  out.append("}\n");
  return out;
}

JSONLogHandler::JSONLogHandler(WriteFn write, base::LogLevel min_level, const base::Clock& clock)
    : write_(std::move(write)), min_level_(min_level), clock_(clock) {}

void JSONLogHandler::Handle(const base::LogRecord& record) const {
  // Handle repeats the level check itself, so a caller that skips Enabled still cannot emit a
  // record below the minimum.
  if (!Enabled(record.level)) return;
  // The clock is read only after the filter passes, so a dropped record never costs a time lookup.
  write_(FormatJSONRecord(clock_.Now(), record));
}

}  // namespace talvor::app
