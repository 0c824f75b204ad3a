#pragma once

// Go's layout language, shared by Format and Parse: the elements of a layout ("2006", "Jan",
// "Z07:00", ".999", ...) and the calendar arithmetic on Go's absolute time.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/time.h"

namespace talvor::base::time_internal {

// Element codes, as in Go's format.go. The low bits name the element; kNeedDate/kNeedClock say
// what it needs computed; fractional seconds carry their digit count and separator above.
enum : int {
  kNeedDate = 1 << 8,
  kNeedClock = 2 << 8,
  kArgShift = 16,
  kSeparatorShift = 28,
  kStdMask = (1 << kArgShift) - 1,

  kStdLongMonth = 1 + kNeedDate,  // "January"
  kStdMonth,                      // "Jan"
  kStdNumMonth,                   // "1"
  kStdZeroMonth,                  // "01"
  kStdLongWeekDay,                // "Monday"
  kStdWeekDay,                    // "Mon"
  kStdDay,                        // "2"
  kStdUnderDay,                   // "_2"
  kStdZeroDay,                    // "02"
  kStdUnderYearDay,               // "__2"
  kStdZeroYearDay,                // "002"
  kStdHour = 12 + kNeedClock,     // "15"
  kStdHour12,                     // "3"
  kStdZeroHour12,                 // "03"
  kStdMinute,                     // "4"
  kStdZeroMinute,                 // "04"
  kStdSecond,                     // "5"
  kStdZeroSecond,                 // "05"
  kStdLongYear = 19 + kNeedDate,  // "2006"
  kStdYear,                       // "06"
  kStdPM = 21 + kNeedClock,       // "PM"
  kStdpm,                         // "pm"
  kStdTZ = 23,                    // "MST"
  kStdISO8601TZ,                  // "Z0700"
  kStdISO8601SecondsTZ,           // "Z070000"
  kStdISO8601ShortTZ,             // "Z07"
  kStdISO8601ColonTZ,             // "Z07:00"
  kStdISO8601ColonSecondsTZ,      // "Z07:00:00"
  kStdNumTZ,                      // "-0700"
  kStdNumSecondsTz,               // "-070000"
  kStdNumShortTZ,                 // "-07"
  kStdNumColonTZ,                 // "-07:00"
  kStdNumColonSecondsTZ,          // "-07:00:00"
  kStdFracSecond0,                // ".0", ".00", ... trailing zeros kept
  kStdFracSecond9,                // ".9", ".99", ... trailing zeros dropped
};

struct Chunk {
  std::string_view prefix;  // literal text before the element
  int std;                  // 0 when the layout has no further element
  std::string_view suffix;  // the layout after the element
};

// The first element of `layout` (Go's nextStdChunk).
Chunk NextStdChunk(std::string_view layout);

// The numeric and "Z" offset elements ("-07:00", "Z0700", ...).
inline bool IsOffsetStd(int std) { return std >= kStdISO8601TZ && std <= kStdNumColonSecondsTZ; }

inline int DigitsLen(int std) { return (std >> kArgShift) & 0xfff; }
inline char Separator(int std) { return (std >> kSeparatorShift) == 0 ? '.' : ','; }

extern const std::string_view kLongDayNames[7];
extern const std::string_view kShortDayNames[7];
extern const std::string_view kLongMonthNames[12];
extern const std::string_view kShortMonthNames[12];
extern const int32_t kDaysBefore[13];

// Appends x in decimal, zero-padded to `width` digits (a minus sign does not count).
void AppendInt(std::string& b, int64_t x, int width);

// Go's absolute time: seconds since the year -292277022399, so that presentation arithmetic
// never sees a negative number.
inline constexpr int64_t kAbsoluteZeroYear = -292277022399LL;
inline constexpr int64_t kAbsoluteToInternal = -9223371966579724800LL;
inline constexpr int64_t kInternalToAbsolute = -kAbsoluteToInternal;
inline constexpr int64_t kUnixToInternal = 62135596800LL;
inline constexpr int64_t kInternalToUnix = -kUnixToInternal;
inline constexpr int64_t kSecondsPerDay = 86400;

struct AbsDate {
  int year;
  int month;
  int day;
  int yday;  // 0-based
};
AbsDate AbsToDate(uint64_t abs, bool full);
CivilClock AbsToClock(uint64_t abs);
int AbsWeekday(uint64_t abs);
bool IsLeap(int64_t year);
int DaysIn(int month, int year);
uint64_t DaysSinceEpoch(int64_t year);

// Builds and inspects Times for the formatter and parser.
struct TimeAccess {
  static Time Make(int64_t unix_sec, int32_t nsec, Location loc);
  static Time MakeFixed(int64_t unix_sec, int32_t nsec, std::string name, int offset);
  static int64_t UnixSeconds(const Time& t) { return t.UnixSeconds(); }
};

}  // namespace talvor::base::time_internal
