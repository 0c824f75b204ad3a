// Parse and ParseInLocation: Go's time.Parse, element by element, with its error texts.

#include <optional>

#include "base/local_zone.h"
#include "base/time.h"
#include "base/time_layout.h"
#include "base/time_text.h"

namespace talvor::base {
namespace {

using namespace time_internal;

bool CommaOrPeriod(char c) { return c == '.' || c == ','; }

// Go's atoi: an optional sign and digits, nothing else.
bool Atoi(std::string_view s, int64_t& x) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t q;
  if (!LeadingInt(s, q) || !s.empty()) return false;
  x = static_cast<int64_t>(q);
  if (neg) x = static_cast<int64_t>(0 - static_cast<uint64_t>(x));
  return true;
}

// Equal ignoring ASCII letter case; a and b have the same length.
bool MatchFold(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char c1 = static_cast<unsigned char>(a[i]);
    unsigned char c2 = static_cast<unsigned char>(b[i]);
    if (c1 != c2) {
      c1 |= 'a' - 'A';
      c2 |= 'a' - 'A';
      if (c1 != c2 || c1 < 'a' || c1 > 'z') return false;
    }
  }
  return true;
}

template <std::size_t N>
bool Lookup(const std::string_view (&tab)[N], std::string_view& value, int& index) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view v = tab[i];
    if (value.size() >= v.size() && MatchFold(value.substr(0, v.size()), v)) {
      index = static_cast<int>(i);
      value.remove_prefix(v.size());
      return true;
    }
  }
  return false;
}

// One or two digits (exactly two when fixed).
bool GetNum(std::string_view& s, bool fixed, int& out) {
  if (!IsDigitAt(s, 0)) return false;
  if (!IsDigitAt(s, 1)) {
    if (fixed) return false;
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

// One to three digits (exactly three when fixed).
bool GetNum3(std::string_view& s, bool fixed, int& out) {
  int n = 0;
  std::size_t i = 0;
  for (; i < 3 && IsDigitAt(s, i); ++i) n = n * 10 + (s[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  out = n;
  s.remove_prefix(i);
  return true;
}

void CutSpace(std::string_view& s) {
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
}

// Removes the literal `prefix` from value, a run of spaces matching any run of spaces.
bool Skip(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      if (!value.empty() && value[0] != ' ') return false;
      CutSpace(prefix);
      CutSpace(value);
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// A signed offset of at most 23 hours ("+03", "-4"); its length, or 0.
std::size_t ParseSignedOffset(std::string_view value) {
  if (value.empty() || (value[0] != '-' && value[0] != '+')) return 0;
  uint64_t x;
  std::string_view rem = value.substr(1);
  if (!LeadingInt(rem, x) || rem.size() == value.size() - 1) return 0;
  if (x > 23) return 0;
  return value.size() - rem.size();
}

std::size_t ParseGMT(std::string_view value) {
  value.remove_prefix(3);
  if (value.empty()) return 3;
  return 3 + ParseSignedOffset(value);
}

// The length of a zone abbreviation at the start of value: three upper-case letters, four or
// five ending in T, a few special cases; 0 when there is none.
std::size_t ParseTimeZone(std::string_view value) {
  if (value.size() < 3) return 0;
  // ChST and MeST are the only abbreviations with a lower-case letter.
  if (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST") return 4;
  if (value.substr(0, 3) == "GMT") return ParseGMT(value);  // may carry an hour offset
  if (value[0] == '+' || value[0] == '-') return ParseSignedOffset(value);  // unnamed "+03"
  std::size_t upper = 0;
  for (; upper < 6; ++upper) {
    if (upper >= value.size()) break;
    if (value[upper] < 'A' || value[upper] > 'Z') break;
  }
  switch (upper) {
    case 5:
      return value[4] == 'T' ? 5 : 0;
    case 4:
      return value[3] == 'T' || value.substr(0, 4) == "WITA" ? 4 : 0;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// Parses the fraction value[0:nbytes] (separator included) as nanoseconds; digits past the
// ninth are ignored.
bool ParseNanoseconds(std::string_view value, std::size_t nbytes, int& ns, const char*& range_err) {
  if (!CommaOrPeriod(value[0])) return false;
  if (nbytes > 10) nbytes = 10;
  int64_t x;
  if (!Atoi(value.substr(1, nbytes - 1), x)) return false;
  if (x < 0) {
    range_err = "fractional second";
    return true;
  }
  for (std::size_t i = 0; i < 10 - nbytes; ++i) x *= 10;
  ns = static_cast<int>(x);
  return true;
}

// A numeric offset ("-07:00", "+0530", ...) or, for the "Z" elements, "Z" for UTC.
bool ParseOffset(int std, std::string_view& value, bool& utc, int& zone_offset) {
  if ((std == kStdISO8601TZ || std == kStdISO8601ShortTZ || std == kStdISO8601ColonTZ) &&
      !value.empty() && value[0] == 'Z') {
    value.remove_prefix(1);
    utc = true;
    return true;
  }
  std::string_view sign, hh, mm, ss = "00";
  if (std == kStdISO8601ColonTZ || std == kStdNumColonTZ) {
    if (value.size() < 6 || value[3] != ':') return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2);
    value.remove_prefix(6);
  } else if (std == kStdNumShortTZ || std == kStdISO8601ShortTZ) {
    if (value.size() < 3) return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = "00";
    value.remove_prefix(3);
  } else if (std == kStdISO8601ColonSecondsTZ || std == kStdNumColonSecondsTZ) {
    if (value.size() < 9 || value[3] != ':' || value[6] != ':') return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2);
    ss = value.substr(7, 2);
    value.remove_prefix(9);
  } else if (std == kStdISO8601SecondsTZ || std == kStdNumSecondsTz) {
    if (value.size() < 7) return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2);
    ss = value.substr(5, 2);
    value.remove_prefix(7);
  } else {
    if (value.size() < 5) return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2);
    value.remove_prefix(5);
  }
  int64_t hr = 0, mi = 0, se = 0;
  // Go reads the fields with its atoi, which takes a sign: "-+1:00" is one hour west.
  if (!Atoi(hh, hr) || !Atoi(mm, mi) || !Atoi(ss, se)) return false;
  zone_offset = static_cast<int>((hr * 60 + mi) * 60 + se);
  if (sign[0] == '-') {
    zone_offset = -zone_offset;
    return true;
  }
  return sign[0] == '+';
}

Error MakeParseError(std::string_view layout, std::string_view value, std::string_view layout_elem,
                     std::string_view value_elem, std::string message) {
  std::string text;
  if (message.empty()) {
    text = "parsing time " + QuoteTimeText(value) + " as " + QuoteTimeText(layout) +
           ": cannot parse " + QuoteTimeText(value_elem) + " as " + QuoteTimeText(layout_elem);
  } else {
    text = "parsing time " + QuoteTimeText(value) + message;
  }
  TimeParseError payload{std::string(layout), std::string(value), std::string(layout_elem),
                         std::string(value_elem), std::move(message)};
  return Error::Typed(std::move(text), std::move(payload));
}

// The zone that `local` (UTC or the process's zone) uses at a Unix time.
LocalZone ZoneIn(Location local, int64_t unix) {
  if (local == Location::kLocal) return LocalZoneAt(unix);
  return LocalZone{"UTC", 0};
}

Result<Time> ParseImpl(std::string_view layout, std::string_view value, Location default_loc,
                       Location local) {
  const std::string_view alayout = layout, avalue = value;
  const char* range_err = nullptr;  // set when a value is out of range
  bool am_set = false;              // subtract 12 from the hour for midnight?
  bool pm_set = false;              // add 12 to the hour?

  int64_t year = 0;
  int month = -1, day = -1, yday = -1;
  int hour = 0, min = 0, sec = 0, nsec = 0;
  bool utc = false;  // the value named UTC ("Z", "UTC")
  int zone_offset = -1;  // as in Go, an offset of exactly -1s reads as no offset
  std::string_view zone_name;

  for (;;) {
    const Chunk c = NextStdChunk(layout);
    const std::string_view stdstr =
        layout.substr(c.prefix.size(), layout.size() - c.prefix.size() - c.suffix.size());
    if (!Skip(value, c.prefix)) return MakeParseError(alayout, avalue, c.prefix, value, "");
    if (c.std == 0) {
      if (!value.empty()) {
        return MakeParseError(alayout, avalue, "", value, ": extra text: " + QuoteTimeText(value));
      }
      break;
    }
    layout = c.suffix;
    bool ok = true;
    const int std = c.std;
    switch (std & kStdMask) {
      case kStdYear: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        int64_t y;
        if (!Atoi(value.substr(0, 2), y)) {
          ok = false;
          break;
        }
        value.remove_prefix(2);
        year = y >= 69 ? y + 1900 : y + 2000;  // Unix time starts Dec 31 1969 in some zones
        break;
      }
      case kStdLongYear:
        if (value.size() < 4 || !IsDigitAt(value, 0)) {
          ok = false;
          break;
        }
        ok = Atoi(value.substr(0, 4), year);
        value.remove_prefix(4);
        break;
      case kStdMonth:
        ok = Lookup(kShortMonthNames, value, month);
        month = ok ? month + 1 : 0;
        break;
      case kStdLongMonth:
        ok = Lookup(kLongMonthNames, value, month);
        month = ok ? month + 1 : 0;
        break;
      case kStdNumMonth:
      case kStdZeroMonth:
        ok = GetNum(value, std == kStdZeroMonth, month);
        if (!ok) month = 0;
        if (ok && (month <= 0 || month > 12)) range_err = "month";
        break;
      case kStdWeekDay: {
        int ignored;  // checked for syntax only
        ok = Lookup(kShortDayNames, value, ignored);
        break;
      }
      case kStdLongWeekDay: {
        int ignored;
        ok = Lookup(kLongDayNames, value, ignored);
        break;
      }
      case kStdDay:
      case kStdUnderDay:
      case kStdZeroDay:
        if (std == kStdUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        ok = GetNum(value, std == kStdZeroDay, day);
        if (!ok) day = 0;
        // Any one- or two-digit day; checked against month and year at the end.
        break;
      case kStdUnderYearDay:
      case kStdZeroYearDay:
        for (int i = 0; i < 2; ++i) {
          if (std == kStdUnderYearDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
        }
        ok = GetNum3(value, std == kStdZeroYearDay, yday);
        if (!ok) yday = 0;
        break;
      case kStdHour:
        ok = GetNum(value, false, hour);
        if (!ok) hour = 0;
        if (hour < 0 || hour >= 24) range_err = "hour";
        break;
      case kStdHour12:
      case kStdZeroHour12:
        ok = GetNum(value, std == kStdZeroHour12, hour);
        if (!ok) hour = 0;
        if (hour < 0 || hour > 12) range_err = "hour";
        break;
      case kStdMinute:
      case kStdZeroMinute:
        ok = GetNum(value, std == kStdZeroMinute, min);
        if (!ok) min = 0;
        if (min < 0 || min >= 60) range_err = "minute";
        break;
      case kStdSecond:
      case kStdZeroSecond: {
        ok = GetNum(value, std == kStdZeroSecond, sec);
        if (!ok) sec = 0;
        if (sec < 0 || sec >= 60) {
          range_err = "second";
          break;
        }
        // A fractional second in the value that the layout does not name is taken here.
        if (value.size() >= 2 && CommaOrPeriod(value[0]) && IsDigitAt(value, 1)) {
          const int next = NextStdChunk(layout).std & kStdMask;
          if (next == kStdFracSecond0 || next == kStdFracSecond9) break;
          std::size_t n = 2;
          while (n < value.size() && IsDigitAt(value, n)) ++n;
          ok = ParseNanoseconds(value, n, nsec, range_err);
          value.remove_prefix(n);
        }
        break;
      }
      case kStdPM:
      case kStdpm: {
        if (value.size() < 2) {
          ok = false;
          break;
        }
        const std::string_view p = value.substr(0, 2);
        value.remove_prefix(2);
        const bool upper = (std & kStdMask) == kStdPM;
        if (p == (upper ? "PM" : "pm")) {
          pm_set = true;
        } else if (p == (upper ? "AM" : "am")) {
          am_set = true;
        } else {
          ok = false;
        }
        break;
      }
      case kStdTZ: {
        if (value.substr(0, 3) == "UTC") {
          utc = true;
          value.remove_prefix(3);
          break;
        }
        const std::size_t n = ParseTimeZone(value);
        if (n == 0) {
          ok = false;
          break;
        }
        zone_name = value.substr(0, n);
        value.remove_prefix(n);
        break;
      }
      case kStdFracSecond0: {
        // Exactly as many digits as the layout has.
        const std::size_t ndigit = 1 + static_cast<std::size_t>(DigitsLen(std));
        if (value.size() < ndigit) {
          ok = false;
          break;
        }
        ok = ParseNanoseconds(value, ndigit, nsec, range_err);
        value.remove_prefix(ndigit);
        break;
      }
      case kStdFracSecond9: {
        if (value.size() < 2 || !CommaOrPeriod(value[0]) || value[1] < '0' || value[1] > '9') {
          break;  // fraction omitted
        }
        // Any number of digits, even more than the layout has; past nine they are ignored.
        std::size_t i = 0;
        while (i + 1 < value.size() && value[i + 1] >= '0' && value[i + 1] <= '9') ++i;
        ok = ParseNanoseconds(value, 1 + i, nsec, range_err);
        value.remove_prefix(1 + i);
        break;
      }
      default:
        if (IsOffsetStd(std)) ok = ParseOffset(std, value, utc, zone_offset);
        break;
    }
    if (range_err != nullptr) {
      return MakeParseError(alayout, avalue, stdstr, value,
                            std::string(": ") + range_err + " out of range");
    }
    if (!ok) return MakeParseError(alayout, avalue, stdstr, value, "");
  }
  if (pm_set && hour < 12) {
    hour += 12;
  } else if (am_set && hour == 12) {
    hour = 0;
  }

  // A day of the year gives the month and day.
  if (yday >= 0) {
    int d = 0, m = 0;
    if (IsLeap(year)) {
      if (yday == 31 + 29) {
        m = 2;
        d = 29;
      } else if (yday > 31 + 29) {
        --yday;
      }
    }
    if (yday < 1 || yday > 365) {
      return MakeParseError(alayout, avalue, "", value, ": day-of-year out of range");
    }
    if (m == 0) {
      m = (yday - 1) / 31 + 1;
      if (kDaysBefore[m] < yday) ++m;
      d = yday - kDaysBefore[m - 1];
    }
    // A month and day also given must agree.
    if (month >= 0 && month != m) {
      return MakeParseError(alayout, avalue, "", value, ": day-of-year does not match month");
    }
    month = m;
    if (day >= 0 && day != d) {
      return MakeParseError(alayout, avalue, "", value, ": day-of-year does not match day");
    }
    day = d;
  } else {
    if (month < 0) month = 1;
    if (day < 0) day = 1;
  }

  if (day < 1 || day > DaysIn(month, static_cast<int>(year))) {
    return MakeParseError(alayout, avalue, "", value, ": day out of range");
  }

  const int y = static_cast<int>(year);
  if (utc) return Date(y, month, day, hour, min, sec, nsec, Location::kUTC);

  if (zone_offset != -1) {
    const Time wall = Date(y, month, day, hour, min, sec, nsec, Location::kUTC);
    const int64_t unix = TimeAccess::UnixSeconds(wall) - zone_offset;
    // The offset of the local zone at that instant (and its name, when one was given) makes it
    // a local time; any other offset is kept as a fixed zone.
    const LocalZone z = ZoneIn(local, unix);
    if (z.offset == zone_offset && (zone_name.empty() || z.Name() == zone_name)) {
      return TimeAccess::Make(unix, nsec, local);
    }
    return TimeAccess::MakeFixed(unix, nsec, std::string(zone_name), zone_offset);
  }

  if (!zone_name.empty()) {
    const Time wall = Date(y, month, day, hour, min, sec, nsec, Location::kUTC);
    const int64_t unix = TimeAccess::UnixSeconds(wall);
    if (local == Location::kLocal) {
      if (std::optional<int> offset = LocalOffsetForName(zone_name, unix)) {
        return TimeAccess::Make(unix - *offset, nsec, Location::kLocal);
      }
    }
    // An unknown abbreviation gets a zone of that name at offset zero (GMT+n at n hours), the
    // wall time kept as read.
    int64_t offset = 0;
    if (zone_name.size() > 3 && zone_name.substr(0, 3) == "GMT") {
      Atoi(zone_name.substr(3), offset);
      offset *= 3600;
    }
    return TimeAccess::MakeFixed(unix, nsec, std::string(zone_name), static_cast<int>(offset));
  }

  return Date(y, month, day, hour, min, sec, nsec, default_loc);
}

}  // namespace

Result<Time> Parse(std::string_view layout, std::string_view value) {
  return ParseImpl(layout, value, Location::kUTC, Location::kLocal);
}

Result<Time> ParseInLocation(std::string_view layout, std::string_view value, Location loc) {
  return ParseImpl(layout, value, loc, loc);
}

Result<Time> ParseRFC3339(std::string_view value) { return Parse(kRFC3339, value); }

}  // namespace talvor::base
