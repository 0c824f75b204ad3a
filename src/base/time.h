#pragma once

// Time: an instant with nanosecond precision and the zone it is presented in, with the semantics
// of Go's time.Time — its layouts (Format/Parse), zero time, monotonic readings and error texts
// are Go's byte for byte.
//
// A Time is presented in UTC, in the process's local zone (TZ, else /etc/localtime, read through
// the C library), or in a fixed zone that Parse made for an offset or abbreviation the local zone
// does not use. The default-constructed Time is Go's zero time, January 1, year 1, 00:00:00 UTC.
//
// Comparisons are on the instant (Go's Equal/Before/After), not on the zone: 06:00+02:00 equals
// 04:00Z. Times from Now() carry a monotonic clock reading, as in Go, which Sub and the
// comparisons prefer when both operands have one; UTC(), Local(), In(), Truncate() and Round()
// drop it.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/duration.h"
#include "base/result.h"

namespace talvor::base {

namespace time_internal {
struct TimeAccess;
}

// The layouts Talvor uses (Go's reference time is Mon Jan 2 15:04:05 MST 2006).
inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";
inline constexpr std::string_view kDateTime = "2006-01-02 15:04:05";
inline constexpr std::string_view kDateOnly = "2006-01-02";
inline constexpr std::string_view kTimeOnly = "15:04:05";
inline constexpr std::string_view kKitchen = "3:04PM";
inline constexpr std::string_view kFileStampLayout = "20060102-150405";       // file-name stamps
inline constexpr std::string_view kCompactStampLayout = "20060102T150405";   // log-file stamps
inline constexpr std::string_view kNanoStampLayout = "20060102T150405.000000000";
inline constexpr std::string_view kDateMinuteLayout = "2006-01-02 15:04";
inline constexpr std::string_view kHourMinuteLayout = "15:04";
inline constexpr std::string_view kMonthDayYearClockLayout = "Jan 2, 2006 3:04 PM";

// Where a time is presented when it is made with Date or parsed without a zone.
enum class Location : uint8_t { kUTC, kLocal };

struct CivilDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};

struct CivilClock {
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
};

// A zone as a time sees it: its abbreviation ("UTC", "EST", or "" for a bare parsed offset) and
// its offset east of UTC in seconds.
struct ZoneInfo {
  std::string name;
  int offset;
};

// Go's time.ParseError, reachable with As<TimeParseError>(err).
struct TimeParseError {
  std::string layout;
  std::string value;
  std::string layout_elem;
  std::string value_elem;
  std::string message;  // ": month out of range", ": extra text: \"x\"", or empty
};

class Time {
 public:
  Time() = default;  // the zero time

  bool IsZero() const { return sec_ == 0 && nsec_ == 0; }

  int64_t Unix() const;
  int64_t UnixMilli() const;
  int64_t UnixMicro() const;
  int64_t UnixNano() const;  // wraps outside years 1678..2262, as Go's does

  // Presentation in the time's zone.
  CivilDate Date() const;
  CivilClock Clock() const;
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Nanosecond() const { return nsec_; }
  int YearDay() const;  // 1..366
  int Weekday() const;  // 0 = Sunday
  ZoneInfo Zone() const;
  bool IsUTC() const { return zone_ == ZoneKind::kUTC; }
  bool IsLocal() const { return zone_ == ZoneKind::kLocal; }

  Time Add(Duration d) const;
  // t - u, saturating at the Duration limits.
  Duration Sub(const Time& u) const;
  // Adds years, months and days to the presented date, normalising as Date does (Oct 31 plus
  // one month is Dec 1).
  Time AddDate(int years, int months, int days) const;

  bool Before(const Time& u) const;
  bool After(const Time& u) const;
  bool Equal(const Time& u) const;
  friend bool operator==(const Time& a, const Time& b) { return a.Equal(b); }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b);

  Time UTC() const;
  Time Local() const;
  Time In(Location loc) const;

  // Rounds down (Truncate) or to the nearest, halves up (Round), to a multiple of d since the
  // zero time; d <= 0 only drops the monotonic reading.
  Time Truncate(Duration d) const;
  Time Round(Duration d) const;

  // Go's Time.Format and AppendFormat with its layout language.
  std::string Format(std::string_view layout) const;
  void AppendFormat(std::string& out, std::string_view layout) const;
  // Go's Time.String: "2006-01-02 15:04:05.999999999 -0700 MST", plus " m=±s.nnnnnnnnn" for a
  // monotonic reading.
  std::string String() const;

 private:
  enum class ZoneKind : uint8_t { kUTC, kLocal, kFixed };

  friend Time Now();
  friend struct time_internal::TimeAccess;

  int64_t UnixSeconds() const;
  void AddSeconds(int64_t d);
  void StripMonotonic() { has_mono_ = false; mono_ = 0; }
  // The zone's name and offset at this instant, and the absolute time used for presentation.
  struct Presented {
    ZoneInfo zone;
    uint64_t abs;
  };
  Presented Present() const;
  uint64_t Abs() const;

  int64_t sec_ = 0;  // seconds since January 1, year 1, 00:00:00 UTC
  int32_t nsec_ = 0;
  ZoneKind zone_ = ZoneKind::kUTC;
  bool has_mono_ = false;
  int32_t fixed_offset_ = 0;
  int64_t mono_ = 0;  // nanoseconds of the monotonic clock since process start
  std::string fixed_name_;
};

// The current local time, with a monotonic reading (Go's time.Now). Library code takes a Clock
// (base/clock.h) instead of calling this directly.
Time Now();
// Local times for Unix seconds/nanoseconds (nsec outside [0, 1e9) is normalised), milliseconds
// and microseconds.
Time Unix(int64_t sec, int64_t nsec);
Time UnixMilli(int64_t msec);
Time UnixMicro(int64_t usec);
// Go's time.Date: out-of-range fields are normalised (October 32 is November 1). In a zone
// transition's gap or overlap the result is right in one of the two offsets.
Time Date(int year, int month, int day, int hour, int min, int sec, int nsec, Location loc);
Duration Since(const Time& t);
Duration Until(const Time& t);

// Go's time.Parse: a value without zone is UTC; an offset or abbreviation the local zone uses at
// that instant gives a local time, any other a fixed zone. Errors carry Go's texts and a
// TimeParseError payload.
Result<Time> Parse(std::string_view layout, std::string_view value);
// Go's time.ParseInLocation: a value without zone is in `loc`, and offsets are matched to `loc`.
Result<Time> ParseInLocation(std::string_view layout, std::string_view value, Location loc);
// Parse(kRFC3339, value); fractional seconds are accepted.
Result<Time> ParseRFC3339(std::string_view value);

// "January"..."December" and "Sunday"..."Saturday"; out of range gives Go's "%!Month(13)".
std::string MonthName(int month);
std::string WeekdayName(int weekday);

}  // namespace talvor::base

// "{}" prints Time::String, as Go's %v does.
template <>
struct fmt::formatter<talvor::base::Time> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const talvor::base::Time& t, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(t.String(), ctx);
  }
};
