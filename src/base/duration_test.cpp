/*
 * Tests Duration against Go's time package. It covers the text form for each unit range and at the
 * extremes, and parsing of signs, fractions, mixed units, both micro signs and the exact limits.
 * It also covers Go's error texts with their byte escaping, wrapping arithmetic, rounding,
 * saturation and conversion to and from std::chrono.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

#include <chrono>

namespace talvor::base {
namespace {

// The kMaxDuration and kMinDuration cases produce the longest text, which must fit
// DurationString's 32-byte buffer. The minimum also checks that its magnitude 2^63 prints
// correctly after unsigned negation.
TEST(DurationString, MatchesGo) {
  struct Case {
    Duration d;
    const char* want;
  } cases[] = {
      {Duration{}, "0s"},
      {kNanosecond, "1ns"},
      {-kNanosecond, "-1ns"},
      {Duration{1100}, "1.1\u00b5s"},
      {kMicrosecond, "1\u00b5s"},  // U+00B5 MICRO SIGN, as Go writes it
      {kMillisecond + kMillisecond / 2, "1.5ms"},
      {Duration{2200000000}, "2.2s"},
      {45 * kSecond, "45s"},
      {kMinute, "1m0s"},
      {kHour + 30 * kMinute, "1h30m0s"},
      {3 * kMinute + 500 * kMillisecond, "3m0.5s"},
      {72 * kHour + 3 * kMinute + 500 * kMillisecond, "72h3m0.5s"},
      {kMaxDuration, "2562047h47m16.854775807s"},
      {kMinDuration, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationString(c.d), c.want) << c.d.ns;
  // The fmt formatter for Duration prints the same text as DurationString.
  EXPECT_EQ(fmt::format("took {}", 45 * kSecond), "took 45s");
}

// The cases include a point with no digits after it ("1.s") or before it (".5s"), and fractions
// longer than uint64 can hold, whose extra digits are dropped. They also include both ends of the
// range, where the negative end needs the total to reach 2^63.
TEST(ParseDuration, AcceptsGoSyntax) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"5s", 5 * kSecond.ns},
      {"+5s", 5 * kSecond.ns},
      {"-1.5h", -(kHour + 30 * kMinute).ns},
      {"1.5ms", 1500000},
      {"1.s", kSecond.ns},
      {".5s", 500 * kMillisecond.ns},
      {"1.0040s", 1004 * kMillisecond.ns},
      {"10.5s4m", (4 * kMinute + 10500 * kMillisecond).ns},
      {"11us", 11000},
      {"12\u00b5s", 12000},  // U+00B5 micro sign
      {"12\u03bcs", 12000},  // U+03BC Greek mu
      {"1h2m3s4ms5us6ns", 3723004005006},
      {"0.3333333333333333333h", 20 * kMinute.ns},
      {"0.100000000000000000000h", 6 * kMinute.ns},
      {"9223372036854775807ns", kMaxDuration.ns},
      {"9223372036854775.807us", kMaxDuration.ns},
      {"-9223372036854775808ns", kMinDuration.ns},
  };
  for (const auto& c : cases) {
    Result<Duration> got = ParseDuration(c.in);
    // ASSERT stops the test at the first failure, so got->ns is read only from an ok result.
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->ns, c.want) << c.in;
  }
  // Parsing the text form gives the duration back.
  EXPECT_EQ(DurationString(*ParseDuration("-1.5h")), "-1h30m0s");
  // The minimum round-trips through its text even though its magnitude exceeds the positive range.
  EXPECT_EQ(*ParseDuration(DurationString(kMinDuration)), kMinDuration);
}

// The cases cover missing digits, missing and unknown units, and the quoting of quotes,
// backslashes and non-ASCII bytes. They also cover overflow one past each limit, whether from a
// single number, from multiplying by a unit (3000000h) or from summing terms.
TEST(ParseDuration, ErrorsMatchGo) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"soon", "time: invalid duration \"soon\""},
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {".s", "time: invalid duration \".s\""},
      {"-.", "time: invalid duration \"-.\""},
      {"1", "time: missing unit in duration \"1\""},
      {"3", "time: missing unit in duration \"3\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      // Go's time package escapes every non-ASCII byte, unlike strconv.Quote.
      {"1\u00b5", "time: unknown unit \"\\xc2\\xb5\" in duration \"1\\xc2\\xb5\""},
      {"hello \xc3\xbf" "ff world", "time: invalid duration \"hello \\xc3\\xbfff world\""},
      {"\"1s", "time: invalid duration \"\\\"1s\""},
      {"1\\s", "time: unknown unit \"\\\\s\" in duration \"1\\\\s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"9223372036854ms775us808ns", "time: invalid duration \"9223372036854ms775us808ns\""},
  };
  for (const auto& c : cases) {
    Result<Duration> got = ParseDuration(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().message(), c.want) << c.in;
  }
}

TEST(Duration, ArithmeticAndRounding) {
  EXPECT_EQ((kHour / kMinute), 60);
  // The result is exactly 1.5 because Minutes adds one whole minute to a remainder fraction of
  // 30e9/60e9.
  EXPECT_EQ((90 * kSecond).Minutes(), 1.5);
  EXPECT_EQ((1500 * kMillisecond).Seconds(), 1.5);
  EXPECT_EQ((1500 * kMillisecond).Milliseconds(), 1500);
  EXPECT_EQ((1500 * kMillisecond).Truncate(kSecond), kSecond);
  EXPECT_EQ((-1500 * kMillisecond).Truncate(kSecond), -kSecond);
  EXPECT_EQ((1500 * kMillisecond).Round(kSecond), 2 * kSecond);      // halves away from zero
  EXPECT_EQ((-1500 * kMillisecond).Round(kSecond), -2 * kSecond);
  // The nearest whole second lies past the maximum, so Round saturates instead of wrapping.
  EXPECT_EQ((kMaxDuration - kSecond / 4).Round(kSecond), kMaxDuration);  // saturates
  EXPECT_EQ(kMinDuration.Abs(), kMaxDuration);
  // Go's int64 wraps; so does ours (no undefined behaviour).
  EXPECT_EQ(kMaxDuration + kNanosecond, kMinDuration);
  // Both of these would be undefined in plain C++; GoDiv and GoMod give Go's results.
  EXPECT_EQ(kMinDuration / -1, kMinDuration);
  EXPECT_EQ(kMinDuration % Duration{-1}, Duration{});
}

TEST(Duration, ChronoConversions) {
  EXPECT_EQ((2 * kSecond).ToChrono(), std::chrono::seconds(2));
  EXPECT_EQ(Duration::FromChrono(std::chrono::milliseconds(1500)), 1500 * kMillisecond);
  // A floating-point rep converts through long double: 0.25s becomes 250000000ns.
  EXPECT_EQ(Duration::FromChrono(std::chrono::duration<double>(0.25)), 250 * kMillisecond);
  // 2^40 hours is far beyond the roughly 2.56 million hours an int64 of nanoseconds holds, so both
  // signs saturate.
  EXPECT_EQ(Duration::FromChrono(std::chrono::hours(1LL << 40)), kMaxDuration);
  EXPECT_EQ(Duration::FromChrono(std::chrono::hours(-(1LL << 40))), kMinDuration);
}

}  // namespace
}  // namespace talvor::base
