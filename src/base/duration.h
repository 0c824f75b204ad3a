#pragma once

// Duration: a span of time in nanoseconds with Go's time.Duration semantics — its text form
// (String) and parser (ParseDuration) are byte for byte Go's. Arithmetic wraps on overflow as
// Go's int64 does instead of being undefined.

#include <chrono>
#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/result.h"

namespace talvor::base {

struct Duration {
  int64_t ns = 0;

  constexpr int64_t Nanoseconds() const { return ns; }
  constexpr int64_t Microseconds() const { return ns / 1000; }
  constexpr int64_t Milliseconds() const { return ns / 1000000; }
  // Floating-point counts, split as Go does so that truncating them rounds like integer division.
  double Seconds() const;
  double Minutes() const;
  double Hours() const;

  // Rounds toward zero to a multiple of m; m <= 0 leaves d unchanged.
  Duration Truncate(Duration m) const;
  // Rounds to the nearest multiple of m, halves away from zero, saturating; m <= 0 leaves d.
  Duration Round(Duration m) const;
  // |d|; the minimum duration gives the maximum.
  Duration Abs() const;

  constexpr std::chrono::nanoseconds ToChrono() const { return std::chrono::nanoseconds(ns); }
  // Converts a std::chrono duration, truncating below a nanosecond and saturating at the limits.
  template <class Rep, class Period>
  static constexpr Duration FromChrono(std::chrono::duration<Rep, Period> d);

  friend constexpr auto operator<=>(Duration, Duration) = default;
};

inline constexpr Duration kNanosecond{1};
inline constexpr Duration kMicrosecond{1000};
inline constexpr Duration kMillisecond{1000 * 1000};
inline constexpr Duration kSecond{1000 * 1000 * 1000};
inline constexpr Duration kMinute{60 * kSecond.ns};
inline constexpr Duration kHour{60 * kMinute.ns};
inline constexpr Duration kMinDuration{std::numeric_limits<int64_t>::min()};
inline constexpr Duration kMaxDuration{std::numeric_limits<int64_t>::max()};

namespace detail {
constexpr int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Go defines MinInt64 / -1 as MinInt64 (and % -1 as 0); C++ leaves both undefined.
constexpr int64_t GoDiv(int64_t a, int64_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
constexpr int64_t GoMod(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }
}  // namespace detail

constexpr Duration operator+(Duration a, Duration b) { return {detail::WrapAdd(a.ns, b.ns)}; }
constexpr Duration operator-(Duration a, Duration b) { return {detail::WrapSub(a.ns, b.ns)}; }
constexpr Duration operator-(Duration a) { return {detail::WrapSub(0, a.ns)}; }
constexpr Duration operator*(Duration a, int64_t n) { return {detail::WrapMul(a.ns, n)}; }
constexpr Duration operator*(int64_t n, Duration a) { return {detail::WrapMul(a.ns, n)}; }
// Division by zero is a precondition violation, as in Go (where it panics).
constexpr Duration operator/(Duration a, int64_t n) { return {detail::GoDiv(a.ns, n)}; }
constexpr int64_t operator/(Duration a, Duration b) { return detail::GoDiv(a.ns, b.ns); }
constexpr Duration operator%(Duration a, Duration b) { return {detail::GoMod(a.ns, b.ns)}; }
constexpr Duration& operator+=(Duration& a, Duration b) { return a = a + b; }
constexpr Duration& operator-=(Duration& a, Duration b) { return a = a - b; }

template <class Rep, class Period>
constexpr Duration Duration::FromChrono(std::chrono::duration<Rep, Period> d) {
  using LongNanos = std::chrono::duration<long double, std::nano>;
  const long double n = std::chrono::duration_cast<LongNanos>(d).count();
  if (n >= 9223372036854775807.0L) return kMaxDuration;
  if (n <= -9223372036854775808.0L) return kMinDuration;
  if constexpr (std::is_floating_point_v<Rep>) {
    return Duration{static_cast<int64_t>(n)};
  } else {
    return Duration{std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()};
  }
}

// Go's Duration.String: "72h3m0.5s", "1.5ms", "1µs" (U+00B5), "0s".
std::string DurationString(Duration d);

// Go's time.ParseDuration: signed sequences of decimal numbers with optional fractions and a
// unit each ("300ms", "-1.5h", "2h45m"); units ns, us, µs, μs, ms, s, m, h. Errors carry Go's
// texts ("time: invalid duration \"soon\"").
Result<Duration> ParseDuration(std::string_view s);

}  // namespace talvor::base

// "{}" prints DurationString, as Go's %v does.
template <>
struct fmt::formatter<talvor::base::Duration> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(talvor::base::Duration d, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(talvor::base::DurationString(d), ctx);
  }
};
