/*
 * Provides the element scanner and calendar arithmetic that Format and Parse share, with no state
 * beyond constant tables. Callers loop on NextStdChunk, feeding each returned suffix back in until
 * the element code is 0. AbsToDate, AbsToClock and AbsWeekday turn a count of absolute seconds
 * into presentation fields, and those fields index the name tables and kDaysBefore. AppendInt
 * renders every numeric field.
 */
#include "base/time_layout.h"

#include "base/time_text.h"

namespace talvor::base::time_internal {
namespace {

// "01".."06" in layout order.
constexpr int kStd0x[] = {kStdZeroMonth,  kStdZeroDay,    kStdZeroHour12,
                          kStdZeroMinute, kStdZeroSecond, kStdYear};

// Keeps "Month" from matching "Mon".
bool StartsWithLowerCase(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }

// Packs the digit count, masked to 12 bits, above kArgShift, and sets the separator bit only for
// ','. For example, ".999" becomes kStdFracSecond9 | 3 << kArgShift, from which DigitsLen reads 3
// and Separator reads '.'.
int FracSecondStd(int code, std::size_t n, char c) {
  const int packed = code | ((static_cast<int>(n) & 0xfff) << kArgShift);
  return c == '.' ? packed : packed | (1 << kSeparatorShift);
}

// A 400-year cycle has 97 leap years: one every fourth year, minus three century years not
// divisible by 400.
constexpr int64_t kDaysPer400Years = 365 * 400 + 97;
// A century has 24 leap years, because its century year is not leap, except in the cycle's last
// century.
constexpr int64_t kDaysPer100Years = 365 * 100 + 24;
constexpr int64_t kDaysPer4Years = 365 * 4 + 1;

}  // namespace

const std::string_view kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};
const std::string_view kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::string_view kLongMonthNames[12] = {"January", "February", "March",     "April",
                                              "May",     "June",     "July",      "August",
                                              "September", "October", "November", "December"};
const std::string_view kShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// kDaysBefore[m] is the number of days before month m+1 in a non-leap year; entry 12 closes the
// table so differences give month lengths.
const int32_t kDaysBefore[13] = {0,   31,  59,  90,  120, 151, 181,
                                 212, 243, 273, 304, 334, 365};

// The earliest position where any element matches wins, and longer forms are tried before their
// prefixes ("January" before "Jan", "-070000" before "-0700" before "-07"). A '1', '2', '3', '4'
// or '5' always starts an element, so those digits cannot appear as literals.
Chunk NextStdChunk(std::string_view layout) {
  const std::size_t n = layout.size();
  auto at = [&](std::size_t i, std::string_view lit) {
    return layout.substr(i, lit.size()) == lit;
  };
  auto chunk = [&](std::size_t i, int std, std::size_t len) {
    return Chunk{layout.substr(0, i), std, layout.substr(i + len)};
  };
  for (std::size_t i = 0; i < n; ++i) {
    switch (layout[i]) {
      case 'J':  // January, Jan
        if (at(i, "Jan")) {
          if (at(i, "January")) return chunk(i, kStdLongMonth, 7);
          // "Jan" followed by a lowercase letter, as in "Jane", is literal text and scanning moves
          // on.
          if (!StartsWithLowerCase(layout.substr(i + 3))) return chunk(i, kStdMonth, 3);
        }
        break;
      case 'M':  // Monday, Mon, MST
        if (at(i, "Mon")) {
          if (at(i, "Monday")) return chunk(i, kStdLongWeekDay, 6);
          if (!StartsWithLowerCase(layout.substr(i + 3))) return chunk(i, kStdWeekDay, 3);
        }
        if (at(i, "MST")) return chunk(i, kStdTZ, 3);
        break;
      case '0':  // 01, 02, 03, 04, 05, 06, 002
        // "01" through "06" map, in that order, to month, day, 12-hour, minute, second and
        // two-digit year.
        if (i + 1 < n && layout[i + 1] >= '1' && layout[i + 1] <= '6') {
          return chunk(i, kStd0x[layout[i + 1] - '1'], 2);
        }
        if (at(i, "002")) return chunk(i, kStdZeroYearDay, 3);
        break;
      case '1':  // 15, 1
        if (at(i, "15")) return chunk(i, kStdHour, 2);
        return chunk(i, kStdNumMonth, 1);
      case '2':  // 2006, 2
        if (at(i, "2006")) return chunk(i, kStdLongYear, 4);
        return chunk(i, kStdDay, 1);
      case '_':  // _2, _2006, __2
        if (i + 1 < n && layout[i + 1] == '2') {
          // "_2006" is a literal "_" and then the year.
          if (at(i + 1, "2006")) {
            return Chunk{layout.substr(0, i + 1), kStdLongYear, layout.substr(i + 5)};
          }
          return chunk(i, kStdUnderDay, 2);
        }
        if (at(i, "__2")) return chunk(i, kStdUnderYearDay, 3);
        break;
      case '3':
        return chunk(i, kStdHour12, 1);
      case '4':
        return chunk(i, kStdMinute, 1);
      case '5':
        return chunk(i, kStdSecond, 1);
      case 'P':  // PM
        if (at(i, "PM")) return chunk(i, kStdPM, 2);
        break;
      case 'p':  // pm
        if (at(i, "pm")) return chunk(i, kStdpm, 2);
        break;
      case '-':  // -070000, -07:00:00, -0700, -07:00, -07
        if (at(i, "-070000")) return chunk(i, kStdNumSecondsTz, 7);
        if (at(i, "-07:00:00")) return chunk(i, kStdNumColonSecondsTZ, 9);
        if (at(i, "-0700")) return chunk(i, kStdNumTZ, 5);
        if (at(i, "-07:00")) return chunk(i, kStdNumColonTZ, 6);
        if (at(i, "-07")) return chunk(i, kStdNumShortTZ, 3);
        break;
      case 'Z':  // Z070000, Z07:00:00, Z0700, Z07:00, Z07
        if (at(i, "Z070000")) return chunk(i, kStdISO8601SecondsTZ, 7);
        if (at(i, "Z07:00:00")) return chunk(i, kStdISO8601ColonSecondsTZ, 9);
        if (at(i, "Z0700")) return chunk(i, kStdISO8601TZ, 5);
        if (at(i, "Z07:00")) return chunk(i, kStdISO8601ColonTZ, 6);
        if (at(i, "Z07")) return chunk(i, kStdISO8601ShortTZ, 3);
        break;
      case '.':
      case ',':  // .000, ,000, .999, ,999: a fractional second, when nothing but digits follow
        // A run of one repeated '0' or '9' forms a fraction only when IsDigitAt reports no digit
        // right after it. ".0001" thus fails, and scanning later finds "01", the month.
        if (i + 1 < n && (layout[i + 1] == '0' || layout[i + 1] == '9')) {
          const char ch = layout[i + 1];
          std::size_t j = i + 1;
          while (j < n && layout[j] == ch) ++j;
          if (!IsDigitAt(layout, j)) {
            const int code = ch == '9' ? kStdFracSecond9 : kStdFracSecond0;
            return Chunk{layout.substr(0, i), FracSecondStd(code, j - (i + 1), layout[i]),
                         layout.substr(j)};
          }
        }
        break;
      default:
        break;
    }
  }
  return Chunk{layout, 0, {}};
}

// Digits are built backwards in a 20-byte buffer, large enough for any uint64, and zero padding
// goes after the sign: -5 at width 2 gives "-05".
void AppendInt(std::string& b, int64_t x, int width) {
  uint64_t u = static_cast<uint64_t>(x);
  if (x < 0) {
    b += '-';
    u = 0 - u;
  }
  char buf[20];
  std::size_t i = sizeof(buf);
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  for (int w = static_cast<int>(sizeof(buf) - i); w < width; ++w) b += '0';
  b.append(buf + i, sizeof(buf) - i);
}

// Gregorian rule: 1900 is not leap, 2000 is.
bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Expects month 1..12; April gives 120 - 90 = 30.
int DaysIn(int month, int year) {
  if (month == 2 && IsLeap(year)) return 29;
  return kDaysBefore[month] - kDaysBefore[month - 1];
}

// Counts the days from the absolute zero year to January 1 of `year` by whole 400-, 100- and
// 4-year blocks. Since -292277022399 + 292277022400 = 1, the absolute zero year falls where year 1
// does in the 400-year cycle, so each block ends with its leap year. A year before
// kAbsoluteZeroYear wraps the unsigned count.
uint64_t DaysSinceEpoch(int64_t year) {
  uint64_t y = static_cast<uint64_t>(year - kAbsoluteZeroYear);
  uint64_t n = y / 400;
  y -= 400 * n;
  uint64_t d = kDaysPer400Years * n;
  n = y / 100;
  y -= 100 * n;
  d += kDaysPer100Years * n;
  n = y / 4;
  y -= 4 * n;
  d += kDaysPer4Years * n;
  d += 365 * y;
  return d;
}

AbsDate AbsToDate(uint64_t abs, bool full) {
  uint64_t d = abs / kSecondsPerDay;

  // 400-year cycles.
  uint64_t n = d / kDaysPer400Years;
  uint64_t y = 400 * n;
  d -= kDaysPer400Years * n;

  // 100-year cycles; the last has an extra leap day, so its last day divides to 4: cut to 3.
  n = d / kDaysPer100Years;
  // The quotient reaches 4 only on day 146096, the extra leap day at the end of a 400-year cycle.
  n -= n >> 2;
  y += 100 * n;
  d -= kDaysPer100Years * n;

  // 4-year cycles.
  n = d / kDaysPer4Years;
  y += 4 * n;
  d -= kDaysPer4Years * n;

  // Years within a 4-year cycle; the last is leap, so its last day divides to 4: cut to 3.
  n = d / 365;
  // The quotient reaches 4 only on day 1460, the leap day ending a 4-year cycle, which becomes
  // yday 365 of its fourth year.
  n -= n >> 2;
  y += n;
  d -= 365 * n;

  AbsDate out{};
  out.year = static_cast<int>(static_cast<int64_t>(y) + kAbsoluteZeroYear);
  out.yday = static_cast<int>(d);
  if (!full) return out;

  int day = out.yday;
  if (IsLeap(out.year)) {
    // Day 59 (0-based) is February 29 in a leap year.
    if (day > 31 + 29 - 1) {
      --day;  // after the leap day: pretend it was not there
    } else if (day == 31 + 29 - 1) {
      out.month = 2;
      out.day = 29;
      return out;
    }
  }
  // Estimate the month as if every month had 31 days; the estimate is at most one too low.
  int month = day / 31;
  const int end = kDaysBefore[month + 1];
  int begin;
  if (day >= end) {
    ++month;
    begin = end;
  } else {
    begin = kDaysBefore[month];
  }
  out.month = month + 1;
  out.day = day - begin + 1;
  return out;
}

CivilClock AbsToClock(uint64_t abs) {
  int sec = static_cast<int>(abs % kSecondsPerDay);
  const int hour = sec / 3600;
  sec -= hour * 3600;
  const int min = sec / 60;
  sec -= min * 60;
  return CivilClock{hour, min, sec};
}

int AbsWeekday(uint64_t abs) {
  // January 1 of the absolute year, like January 1 of 2001, was a Monday.
  const uint64_t sec = (abs + 1 * kSecondsPerDay) % (7 * kSecondsPerDay);
  return static_cast<int>(sec / kSecondsPerDay);
}

}  // namespace talvor::base::time_internal
