/*
 * Implements a wall-clock Time that stores internal seconds, nanoseconds and a zone kind, plus an
 * optional monotonic reading that only Now sets. Comparisons and Sub use the monotonic reading
 * when both operands carry one and fall back to wall seconds otherwise. Changing the zone,
 * truncating or rounding drops the reading. Calendar fields come from an absolute seconds count
 * that Present and Abs build by adding the zone offset; Date goes the other way, normalising
 * fields and then subtracting the local offset. Unit conversions wrap or saturate rather than
 * overflow signed integers.
 */
#include "base/time.h"

#include <time.h>

#include <limits>

#include "base/local_zone.h"
#include "base/time_layout.h"

namespace talvor::base {
namespace {

using namespace time_internal;

// A monotonic reading is kept only while the wall seconds fit Go's packed field
// (years 1885 to 2157); outside it Go drops the reading, and so do we.
constexpr int64_t kWallToInternal = (1884LL * 365 + 1884 / 4 - 1884 / 100 + 1884 / 400) * 86400;
// FitsMonotonic accepts internal seconds in [kWallToInternal, kWallToInternal + kMaxWallSpan], a
// span of 2^33 - 1 seconds.
constexpr int64_t kMaxWallSpan = (int64_t{1} << 33) - 1;

bool FitsMonotonic(int64_t internal_sec) {
  return internal_sec >= kWallToInternal && internal_sec - kWallToInternal <= kMaxWallSpan;
}

using detail::WrapAdd;
using detail::WrapMul;

// The int64 product holds monotonic readings of up to about 292 years.
int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Monotonic readings count from process start; one less than the first reading, so that a real
// reading is never 0.
int64_t StartNanos() {
  // Initialised once; the -1 makes the first reading taken after it at least 1.
  static const int64_t start = MonotonicNanos() - 1;
  return start;
}
// Calling StartNanos during static initialisation fixes the start point at load rather than at the
// first Now.
[[maybe_unused]] const int64_t kStartAtLoad = StartNanos();

// hi*base + lo == nhi*base + nlo with 0 <= nlo < base (Go's norm).
void Norm(int64_t& hi, int64_t& lo, int64_t base) {
  // Example: hi=0, lo=-1, base=60 gives n=(1-1)/60+1=1, so hi=-1 and lo=59.
  if (lo < 0) {
    const int64_t n = (-lo - 1) / base + 1;
    hi -= n;
    lo += n * base;
  }
  // Example: lo=125, base=60 gives n=2, so hi grows by 2 and lo=5.
  if (lo >= base) {
    const int64_t n = lo / base;
    hi += n;
    lo -= n * base;
  }
}

}  // namespace

namespace time_internal {

Time TimeAccess::Make(int64_t unix_sec, int32_t nsec, Location loc) {
  Time t;
  // WrapAdd keeps Unix seconds near the int64 limits from overflowing when they are shifted to the
  // internal epoch.
  t.sec_ = WrapAdd(unix_sec, kUnixToInternal);
  t.nsec_ = nsec;
  // Any Location other than kLocal becomes UTC here.
  t.zone_ = loc == Location::kLocal ? Time::ZoneKind::kLocal : Time::ZoneKind::kUTC;
  return t;
}

Time TimeAccess::MakeFixed(int64_t unix_sec, int32_t nsec, std::string name, int offset) {
  Time t;
  t.sec_ = WrapAdd(unix_sec, kUnixToInternal);
  t.nsec_ = nsec;
  t.zone_ = Time::ZoneKind::kFixed;
  t.fixed_offset_ = offset;
  t.fixed_name_ = std::move(name);
  return t;
}

}  // namespace time_internal

int64_t Time::UnixSeconds() const { return WrapAdd(sec_, kInternalToUnix); }

void Time::AddSeconds(int64_t d) {
  int64_t sum;
  // On overflow the sum saturates to INT64_MAX, or for a negative d to -INT64_MAX rather than
  // INT64_MIN.
  if (__builtin_add_overflow(sec_, d, &sum)) {
    sum = d > 0 ? std::numeric_limits<int64_t>::max() : -std::numeric_limits<int64_t>::max();
  }
  sec_ = sum;
  // A wall time moved outside the packable years loses its monotonic reading.
  if (has_mono_ && !FitsMonotonic(sec_)) StripMonotonic();
}

Time::Presented Time::Present() const {
  const int64_t unix = UnixSeconds();
  Presented p;
  switch (zone_) {
    case ZoneKind::kUTC:
      p.zone = ZoneInfo{"UTC", 0};
      break;
    case ZoneKind::kLocal: {
      const LocalZone z = LocalZoneAt(unix);
      p.zone = ZoneInfo{std::string(z.Name()), z.offset};
      break;
    }
    case ZoneKind::kFixed:
      p.zone = ZoneInfo{fixed_name_, fixed_offset_};
      break;
  }
  // Unsigned addition wraps instead of overflowing. A negative offset converts modulo 2^64, so the
  // sum still subtracts it and calendar fields read in the zone's wall time.
  p.abs = static_cast<uint64_t>(unix) + static_cast<uint64_t>(p.zone.offset) +
          static_cast<uint64_t>(kUnixToInternal + kInternalToAbsolute);
  return p;
}

// The same sum as Present, without building the zone name, for the field accessors.
uint64_t Time::Abs() const {
  const int64_t unix = UnixSeconds();
  int offset = 0;
  if (zone_ == ZoneKind::kLocal) offset = LocalZoneAt(unix).offset;
  if (zone_ == ZoneKind::kFixed) offset = fixed_offset_;
  return static_cast<uint64_t>(unix) + static_cast<uint64_t>(static_cast<int64_t>(offset)) +
         static_cast<uint64_t>(kUnixToInternal + kInternalToAbsolute);
}

int64_t Time::Unix() const { return UnixSeconds(); }

int64_t Time::UnixMilli() const {
  return WrapAdd(WrapMul(UnixSeconds(), 1000), nsec_ / 1000000);
}

int64_t Time::UnixMicro() const { return WrapAdd(WrapMul(UnixSeconds(), 1000000), nsec_ / 1000); }

int64_t Time::UnixNano() const { return WrapAdd(WrapMul(UnixSeconds(), 1000000000), nsec_); }

CivilDate Time::Date() const {
  const AbsDate d = AbsToDate(Abs(), true);
  return CivilDate{d.year, d.month, d.day};
}

CivilClock Time::Clock() const { return AbsToClock(Abs()); }
int Time::Year() const { return AbsToDate(Abs(), false).year; }
int Time::Month() const { return Date().month; }
int Time::Day() const { return Date().day; }
int Time::Hour() const { return static_cast<int>(Abs() % kSecondsPerDay) / 3600; }
int Time::Minute() const { return static_cast<int>(Abs() % 3600) / 60; }
int Time::Second() const { return static_cast<int>(Abs() % 60); }
// yday counts from zero, hence the + 1.
int Time::YearDay() const { return AbsToDate(Abs(), false).yday + 1; }
int Time::Weekday() const { return AbsWeekday(Abs()); }
ZoneInfo Time::Zone() const { return Present().zone; }

Time Time::Add(Duration d) const {
  Time t = *this;
  // Split d into whole seconds and a signed nanosecond remainder, then carry. Example: nsec_
  // 900000000 plus 200000000 carries one second and leaves 100000000; nsec_ 0 minus 1 ns borrows
  // one second and leaves 999999999.
  int64_t dsec = d.ns / 1000000000;
  int32_t nsec = t.nsec_ + static_cast<int32_t>(d.ns % 1000000000);
  if (nsec >= 1000000000) {
    ++dsec;
    nsec -= 1000000000;
  } else if (nsec < 0) {
    --dsec;
    nsec += 1000000000;
  }
  t.nsec_ = nsec;
  t.AddSeconds(dsec);
  if (t.has_mono_) {
    int64_t te;
    // The monotonic reading moves by the same d; on overflow it is dropped rather than wrapped.
    if (__builtin_add_overflow(t.mono_, d.ns, &te)) {
      t.StripMonotonic();  // out of range: wall clock only
    } else {
      t.mono_ = te;
    }
  }
  return t;
}

Duration Time::Sub(const Time& u) const {
  // With both readings present the difference is exact, saturating to the Duration limits on
  // overflow.
  if (has_mono_ && u.has_mono_) {
    int64_t d;
    if (__builtin_sub_overflow(mono_, u.mono_, &d)) {
      return mono_ > u.mono_ ? kMaxDuration : kMinDuration;
    }
    return Duration{d};
  }
  // The wall difference is computed with wrapping. Re-adding it to u shows whether it wrapped; if
  // so, the result saturates in the direction of the ordering.
  const Duration d{WrapAdd(WrapMul(detail::WrapSub(sec_, u.sec_), 1000000000), nsec_ - u.nsec_)};
  if (u.Add(d).Equal(*this)) return d;
  if (Before(u)) return kMinDuration;
  return kMaxDuration;
}

// Adds to the calendar fields as read in t's zone and lets Date normalise them: January 31 plus
// one month becomes March 3, or March 2 in a leap year.
Time Time::AddDate(int years, int months, int days) const {
  const Presented p = Present();
  const AbsDate d = AbsToDate(p.abs, true);
  const CivilClock c = AbsToClock(p.abs);
  Time out;
  switch (zone_) {
    case ZoneKind::kUTC:
    case ZoneKind::kLocal:
      out = base::Date(d.year + years, d.month + months, d.day + days, c.hour, c.minute, c.second,
                       nsec_, zone_ == ZoneKind::kLocal ? Location::kLocal : Location::kUTC);
      break;
    case ZoneKind::kFixed: {
      // Same wall-clock arithmetic in a fixed offset: no transitions to look up.
      const Time wall = base::Date(d.year + years, d.month + months, d.day + days, c.hour,
                                   c.minute, c.second, nsec_, Location::kUTC);
      // Subtracting the offset turns the wall time, built as UTC, back into the instant.
      out = TimeAccess::MakeFixed(wall.UnixSeconds() - fixed_offset_, wall.nsec_, fixed_name_,
                                  fixed_offset_);
      break;
    }
  }
  return out;
}

bool Time::Before(const Time& u) const {
  // Both operands must carry a reading; if only one does, they compare by wall time.
  if (has_mono_ && u.has_mono_) return mono_ < u.mono_;
  return sec_ < u.sec_ || (sec_ == u.sec_ && nsec_ < u.nsec_);
}

bool Time::After(const Time& u) const {
  if (has_mono_ && u.has_mono_) return mono_ > u.mono_;
  return sec_ > u.sec_ || (sec_ == u.sec_ && nsec_ > u.nsec_);
}

bool Time::Equal(const Time& u) const {
  if (has_mono_ && u.has_mono_) return mono_ == u.mono_;
  return sec_ == u.sec_ && nsec_ == u.nsec_;
}

std::strong_ordering operator<=>(const Time& a, const Time& b) {
  if (a.has_mono_ && b.has_mono_) return a.mono_ <=> b.mono_;
  if (a.sec_ != b.sec_) return a.sec_ <=> b.sec_;
  return a.nsec_ <=> b.nsec_;
}

Time Time::UTC() const { return In(Location::kUTC); }
Time Time::Local() const { return In(Location::kLocal); }

Time Time::In(Location loc) const {
  Time t = *this;
  // Any Location other than kLocal means UTC; In never produces a fixed zone.
  t.zone_ = loc == Location::kLocal ? ZoneKind::kLocal : ZoneKind::kUTC;
  t.fixed_offset_ = 0;
  t.fixed_name_.clear();
  // Changing the zone drops the monotonic reading.
  t.StripMonotonic();
  return t;
}

namespace {
// The remainder of the time since the zero time divided by d > 0, rounded down (Go's div).
int64_t FloorRemainder(int64_t sec, int32_t nsec, Duration d) {
  // __int128 holds sec * 1e9 for any int64 sec. The % of a negative total is zero or negative, so
  // adding d.ns once brings it into [0, d.ns); for example, total -5 with d 3 gives -2, then 1.
  const __int128 total = static_cast<__int128>(sec) * 1000000000 + nsec;
  __int128 r = total % d.ns;
  if (r < 0) r += d.ns;
  return static_cast<int64_t>(r);
}
}  // namespace

Time Time::Truncate(Duration d) const {
  Time t = *this;
  t.StripMonotonic();
  // A d of zero or less only strips the monotonic reading.
  if (d.ns <= 0) return t;
  return t.Add(Duration{-FloorRemainder(sec_, nsec_, d)});
}

Time Time::Round(Duration d) const {
  Time t = *this;
  t.StripMonotonic();
  if (d.ns <= 0) return t;
  const int64_t r = FloorRemainder(sec_, nsec_, d);
  // Halves round up.
  if (static_cast<uint64_t>(r) + static_cast<uint64_t>(r) < static_cast<uint64_t>(d.ns)) {
    return t.Add(Duration{-r});
  }
  return t.Add(Duration{d.ns - r});
}

Time Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  Time t = TimeAccess::Make(ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), Location::kLocal);
  // Now records a monotonic reading only when the wall seconds fit the packable range.
  if (FitsMonotonic(t.sec_)) {
    t.has_mono_ = true;
    t.mono_ = MonotonicNanos() - StartNanos();
  }
  return t;
}

Time Unix(int64_t sec, int64_t nsec) {
  // Example: nsec=-1 gives n=0, so nsec becomes 999999999 and sec drops by one.
  if (nsec < 0 || nsec >= 1000000000) {
    const int64_t n = nsec / 1000000000;
    sec = WrapAdd(sec, n);
    nsec -= n * 1000000000;
    if (nsec < 0) {
      nsec += 1000000000;
      sec = WrapAdd(sec, -1);
    }
  }
  return TimeAccess::Make(sec, static_cast<int32_t>(nsec), Location::kLocal);
}

// % keeps the sign of msec, and Unix renormalises it: -1 ms becomes Unix(0, -1000000), that is
// second -1 plus 999000000 ns.
Time UnixMilli(int64_t msec) { return Unix(msec / 1000, (msec % 1000) * 1000000); }
Time UnixMicro(int64_t usec) { return Unix(usec / 1000000, (usec % 1000000) * 1000); }

Time Date(int year, int month, int day, int hour, int min, int sec, int nsec, Location loc) {
  int64_t y = year, mo = static_cast<int64_t>(month) - 1, d = day, h = hour, mi = min, s = sec,
          ns = nsec;
  // Carries run from months and from nanoseconds up through hours into days. Days do not carry
  // into months, because the day number is added as a count of days below.
  Norm(y, mo, 12);
  Norm(s, ns, 1000000000);
  Norm(mi, s, 60);
  Norm(h, mi, 60);
  Norm(d, h, 24);
  const int m = static_cast<int>(mo) + 1;

  uint64_t days = DaysSinceEpoch(y);
  // After Norm, m lies in 1..12, so the index is within the table.
  days += static_cast<uint64_t>(kDaysBefore[m - 1]);
  if (IsLeap(y) && m >= 3) ++days;  // February 29
  days += static_cast<uint64_t>(d - 1);
  uint64_t abs = days * kSecondsPerDay;
  abs += static_cast<uint64_t>(h * 3600 + mi * 60 + s);
  constexpr uint64_t kAbsToUnix = static_cast<uint64_t>(kAbsoluteToInternal + kInternalToUnix);
  int64_t unix = static_cast<int64_t>(abs + kAbsToUnix);

  if (loc == Location::kLocal) {
    // The offset in effect at the wall time read as UTC is right unless a transition lies
    // between the two readings; then the offset at the corrected instant is.
    const int offset = LocalZoneAt(unix).offset;
    // A zero offset at the first reading skips the second lookup.
    if (offset != 0) unix -= LocalZoneAt(unix - offset).offset;
  }
  return TimeAccess::Make(unix, static_cast<int32_t>(ns), loc);
}

Duration Since(const Time& t) { return Now().Sub(t); }
Duration Until(const Time& t) { return t.Sub(Now()); }

std::string MonthName(int month) {
  if (month >= 1 && month <= 12) return std::string(kLongMonthNames[month - 1]);
  // An out-of-range value prints as its unsigned 64-bit pattern, so -1 shows as
  // 18446744073709551615.
  return "%!Month(" + std::to_string(static_cast<uint64_t>(static_cast<int64_t>(month))) + ")";
}

std::string WeekdayName(int weekday) {
  if (weekday >= 0 && weekday <= 6) return std::string(kLongDayNames[weekday]);
  return "%!Weekday(" + std::to_string(static_cast<uint64_t>(static_cast<int64_t>(weekday))) + ")";
}

}  // namespace talvor::base
