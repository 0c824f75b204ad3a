// Time::Format: Go's layout language, element by element as Go's AppendFormat.

#include "base/time.h"
#include "base/time_layout.h"

namespace talvor::base {
namespace {

using namespace time_internal;

// Fills all nine digits of nanosec, most significant first, and then emits only the first n of
// them. The fraction is therefore truncated, never rounded: 123456789 ns with ".000" prints
// ".123". The ".9" forms also drop trailing zeros, and drop the separator when nothing is left:
// 500000000 ns with ".999" prints ".5", and 0 ns prints nothing.
void AppendNano(std::string& b, uint32_t nanosec, int std) {
  int n = DigitsLen(std);
  const bool trim = (std & kStdMask) == kStdFracSecond9;
  char buf[9];
  for (int i = 8; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + nanosec % 10);
    nanosec /= 10;
  }
  // DigitsLen can report up to 4095 digits, but only nine exist, so a longer run prints nine.
  if (n > 9) n = 9;
  if (trim) {
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n == 0) return;
  }
  b += Separator(std);
  b.append(buf, static_cast<std::size_t>(n));
}

bool IsISO8601(int std) {
  return std == kStdISO8601TZ || std == kStdISO8601ColonTZ || std == kStdISO8601SecondsTZ ||
         std == kStdISO8601ShortTZ || std == kStdISO8601ColonSecondsTZ;
}

// Offset is in seconds east of UTC. For example, -12600 gives zone = -210 minutes, so the sign is
// '-' and the result is 3 hours and 30 minutes, which prints "-03:30" for "-07:00".
void AppendOffset(std::string& b, int offset, int std) {
  // The "Z" forms print Z for a zero offset, whatever the zone.
  if (offset == 0 && IsISO8601(std)) {
    b += 'Z';
    return;
  }
  int zone = offset / 60;  // minutes
  int absoffset = offset;
  if (zone < 0) {
    b += '-';
    zone = -zone;
    absoffset = -absoffset;
  } else {
    b += '+';
  }
  AppendInt(b, zone / 60, 2);
  const bool colon = std == kStdISO8601ColonTZ || std == kStdNumColonTZ ||
                     std == kStdISO8601ColonSecondsTZ || std == kStdNumColonSecondsTZ;
  if (colon) b += ':';
  // The short forms print whole hours only, so an offset of +05:30 with "Z07" prints "+05".
  if (std != kStdNumShortTZ && std != kStdISO8601ShortTZ) AppendInt(b, zone % 60, 2);
  if (std == kStdISO8601SecondsTZ || std == kStdNumSecondsTz || std == kStdNumColonSecondsTZ ||
      std == kStdISO8601ColonSecondsTZ) {
    if (std == kStdNumColonSecondsTZ || std == kStdISO8601ColonSecondsTZ) b += ':';
    // The seconds come from the full offset, because the value in `zone` was already cut to
    // minutes.
    AppendInt(b, absoffset % 60, 2);
  }
}

// Maps the 0..23 clock to 1..12: 0 → 12, 12 → 12, 13 → 1.
int Hour12(int hour) {
  const int hr = hour % 12;  // noon is 12PM, midnight 12AM
  return hr == 0 ? 12 : hr;
}

}  // namespace

// Each NextStdChunk call splits off literal text and one element, and the loop continues on the
// suffix. Date fields are computed at most once, and only when an element's code carries
// kNeedDate; clock fields likewise need kNeedClock. A layout of pure offsets or names therefore
// skips that arithmetic.
void Time::AppendFormat(std::string& b, std::string_view layout) const {
  // The zone and absolute time are looked up once; date and clock only when an element needs them.
  const Presented p = Present();
  bool have_date = false, have_clock = false;
  AbsDate date{};
  CivilClock clock{};
  while (!layout.empty()) {
    const Chunk c = NextStdChunk(layout);
    b.append(c.prefix);
    // With no element left, NextStdChunk returned the rest of the layout as prefix, and it has
    // just been appended.
    if (c.std == 0) break;
    layout = c.suffix;
    const int std = c.std;
    if (!have_date && (std & kNeedDate) != 0) {
      date = AbsToDate(p.abs, true);
      // AbsToDate's yday is 0-based, while "002" and "__2" print 1 for January 1.
      ++date.yday;
      have_date = true;
    }
    if (!have_clock && (std & kNeedClock) != 0) {
      clock = AbsToClock(p.abs);
      have_clock = true;
    }
    // Offsets depend only on the zone, not on the date or clock, and their codes would match no
    // case below.
    if (IsOffsetStd(std)) {
      AppendOffset(b, p.zone.offset, std);
      continue;
    }
    // The mask strips the digit count and separator that fractional-second codes carry above
    // kArgShift, so the case labels match.
    switch (std & kStdMask) {
      case kStdYear: {
        // Uses the magnitude, so years 2024 and -2024 both print "24".
        const int y = date.year < 0 ? -date.year : date.year;
        AppendInt(b, y % 100, 2);
        break;
      }
      case kStdLongYear:
        // AppendInt pads to four digits without counting the minus sign, so year 1 prints "0001"
        // and year -5 prints "-0005".
        AppendInt(b, date.year, 4);
        break;
      case kStdMonth:
        b.append(kShortMonthNames[date.month - 1]);
        break;
      case kStdLongMonth:
        b.append(kLongMonthNames[date.month - 1]);
        break;
      case kStdNumMonth:
        AppendInt(b, date.month, 0);
        break;
      case kStdZeroMonth:
        AppendInt(b, date.month, 2);
        break;
      case kStdWeekDay:
        b.append(kShortDayNames[AbsWeekday(p.abs)]);
        break;
      case kStdLongWeekDay:
        b.append(kLongDayNames[AbsWeekday(p.abs)]);
        break;
      case kStdDay:
        AppendInt(b, date.day, 0);
        break;
      case kStdUnderDay:
        // "_2" pads with a space rather than a zero: day 7 prints " 7".
        if (date.day < 10) b += ' ';
        AppendInt(b, date.day, 0);
        break;
      case kStdZeroDay:
        AppendInt(b, date.day, 2);
        break;
      case kStdUnderYearDay:
        // "__2" pads the 1-based day of year to three characters: 5 → "  5", 45 → " 45".
        if (date.yday < 100) {
          b += ' ';
          if (date.yday < 10) b += ' ';
        }
        AppendInt(b, date.yday, 0);
        break;
      case kStdZeroYearDay:
        AppendInt(b, date.yday, 3);
        break;
      case kStdHour:
        AppendInt(b, clock.hour, 2);
        break;
      case kStdHour12:
        AppendInt(b, Hour12(clock.hour), 0);
        break;
      case kStdZeroHour12:
        AppendInt(b, Hour12(clock.hour), 2);
        break;
      case kStdMinute:
        AppendInt(b, clock.minute, 0);
        break;
      case kStdZeroMinute:
        AppendInt(b, clock.minute, 2);
        break;
      case kStdSecond:
        AppendInt(b, clock.second, 0);
        break;
      case kStdZeroSecond:
        AppendInt(b, clock.second, 2);
        break;
      case kStdPM:
        b += clock.hour >= 12 ? "PM" : "AM";
        break;
      case kStdpm:
        b += clock.hour >= 12 ? "pm" : "am";
        break;
      case kStdTZ:
        if (!p.zone.name.empty()) {
          b += p.zone.name;
          break;
        }
        // No abbreviation known: print the offset as -0700.
        {
          int zone = p.zone.offset / 60;
          if (zone < 0) {
            b += '-';
            zone = -zone;
          } else {
            b += '+';
          }
          AppendInt(b, zone / 60, 2);
          AppendInt(b, zone % 60, 2);
        }
        break;
      case kStdFracSecond0:
      case kStdFracSecond9:
        // Takes the fraction from nsec_, since the absolute time in p.abs counts whole seconds
        // only.
        AppendNano(b, static_cast<uint32_t>(nsec_), std);
        break;
      default:
        break;
    }
  }
}

std::string Time::Format(std::string_view layout) const {
  std::string out;
  out.reserve(layout.size() + 10);
  AppendFormat(out, layout);
  return out;
}

// For a monotonic reading, mono_ nanoseconds are split into billions of seconds (m0), seconds
// modulo 1e9 (m1) and nanoseconds (m2). For example, 1500000000 prints " m=+1.500000000". When m0
// is non-zero, m1 is zero-padded to nine digits so the parts read as one number.
std::string Time::String() const {
  std::string s = Format("2006-01-02 15:04:05.999999999 -0700 MST");
  if (has_mono_) {
    uint64_t m2 = static_cast<uint64_t>(mono_);
    char sign = '+';
    if (mono_ < 0) {
      sign = '-';
      // Unsigned negation yields the magnitude even for the most negative int64, which signed
      // negation cannot represent.
      m2 = 0 - m2;
    }
    uint64_t m1 = m2 / 1000000000;
    m2 %= 1000000000;
    const uint64_t m0 = m1 / 1000000000;
    m1 %= 1000000000;
    s += " m=";
    s += sign;
    int wid = 0;
    if (m0 != 0) {
      AppendInt(s, static_cast<int64_t>(m0), 0);
      wid = 9;
    }
    AppendInt(s, static_cast<int64_t>(m1), wid);
    s += '.';
    AppendInt(s, static_cast<int64_t>(m2), 9);
  }
  return s;
}

}  // namespace talvor::base
