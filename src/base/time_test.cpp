/*
 * Tests for the time library, covering the zero time, Go-style layouts for Format and Parse, the
 * local zone taken from TZ, date normalisation, arithmetic, truncation and monotonic readings.
 * Tests that depend on the local zone first build a ScopedTimeZone, which sets TZ and calls tzset
 * so that local-zone lookups see it. The destructor puts the earlier TZ back. Parse results are
 * checked with Format(kShow), which shows the instant, fraction, offset and zone name in one
 * string, and with IsUTC and IsLocal, which tell which kind of location the parser chose.
 */
#include "base/time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace talvor::base {
namespace {

// Sets TZ for the test's lifetime and restores the previous value.
class ScopedTimeZone {
 public:
  // Saves TZ only when it is set, so the destructor can tell "unset" from "set to empty". The
  // tzset call after setenv is what makes the new zone visible to localtime-based lookups.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Unsets TZ if it was absent at construction, otherwise restores the saved string, then calls
  // tzset again so later tests see the original zone. Nested objects, as in
  // LocalZoneFromEnvironment, unwind in reverse order of construction, so the outermost saved
  // value is restored last.
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset at construction. A TZ that was set but empty is stored as an empty
  // string.
  std::optional<std::string> old_;
};

// 2026-03-01T09:15:02Z, a Sunday; EST in New York.
constexpr int64_t kWinter = 1772356502;
// 2026-07-01T09:15:02Z; EDT in New York.
constexpr int64_t kSummer = 1782897302;

// Formats with every element so that a mismatch shows where the instant or zone went wrong.
constexpr std::string_view kShow = "2006-01-02T15:04:05.999999999 -07:00:00 MST";

// The zero Time is 0001-01-01 UTC, which is -62135596800 seconds from the Unix epoch. IsZero
// compares the instant, so Unix(0, 0) is not zero. A year-1 midnight built by Unix or by parsing
// is zero, and one nanosecond later is not.
TEST(Time, ZeroTime) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_TRUE(zero.IsUTC());
  EXPECT_EQ(zero.Unix(), -62135596800);
  EXPECT_EQ(zero.Format(kRFC3339), "0001-01-01T00:00:00Z");
  EXPECT_EQ(zero.Format(kRFC3339Nano), "0001-01-01T00:00:00Z");
  EXPECT_FALSE(Unix(0, 0).IsZero());
  EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  EXPECT_TRUE(Unix(-62135596800, 0).IsZero());
  EXPECT_FALSE(Unix(-62135596800, 1).IsZero());
}

// RFC3339Nano drops trailing zeros of the fraction, and the period too when nothing is left. For
// example, 50000000 ns would be .050000000 and is trimmed to .05.
TEST(Time, RFC3339NanoTrimsTrailingZeros) {
  struct Case {
    int64_t nsec;
    const char* want;
  } cases[] = {
      {0, "2026-03-01T09:15:02Z"},
      {500000000, "2026-03-01T09:15:02.5Z"},
      {50000000, "2026-03-01T09:15:02.05Z"},
      {1, "2026-03-01T09:15:02.000000001Z"},
      {123456789, "2026-03-01T09:15:02.123456789Z"},
      {999999999, "2026-03-01T09:15:02.999999999Z"},
  };
  for (const auto& c : cases) {
    const Time t = Unix(kWinter, c.nsec).UTC();
    EXPECT_EQ(t.Format(kRFC3339Nano), c.want);
    EXPECT_EQ(t.Format(kRFC3339), "2026-03-01T09:15:02Z");  // never a fraction
  }
}

// Every case formats the same UTC instant with 50 ms. ".000" always writes three digits (.050) and
// ",999" trims zeros (,05). ".9" keeps one digit, 0, which is trimmed away, leaving two spaces
// before ".0". For day-of-year, "002" gives 060, while "__2" and "_2" pad with spaces.
TEST(Time, FormatsGoLayouts) {
  const Time t = Unix(kWinter, 50000000).UTC();
  struct Case {
    std::string_view layout;
    const char* want;
  } cases[] = {
      {kFileStampLayout, "20260301-091502"},
      {kCompactStampLayout, "20260301T091502"},
      {kNanoStampLayout, "20260301T091502.050000000"},
      {kDateMinuteLayout, "2026-03-01 09:15"},
      {kDateOnly, "2026-03-01"},
      {kHourMinuteLayout, "09:15"},
      {kDateTime, "2026-03-01 09:15:02"},
      {kKitchen, "9:15AM"},
      {kMonthDayYearClockLayout, "Mar 1, 2026 9:15 AM"},
      {"Mon Jan _2 15:04:05 2006", "Sun Mar  1 09:15:02 2026"},
      {"Mon Jan _2 15:04:05 MST 2006", "Sun Mar  1 09:15:02 UTC 2026"},
      {"Monday January 2 06 002 __2 _2 3 03 PM pm",
       "Sunday March 1 26 060  60  1 9 09 AM am"},
      {".000 ,999 .9 .0", ".050 ,05  .0"},
      {"Z0700 Z07 Z07:00:00 -07 -0700 -070000 -07:00:00", "Z Z Z +00 +0000 +000000 +00:00:00"},
      // Words that merely start like an element stay literal; "_2006" is "_" then the year.
      {"Month Janx Monx _2006", "Month Janx Monx _2026"},
      {"2006-01-02 15:04:05.999999999 -0700 MST", "2026-03-01 09:15:02.05 +0000 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.Format(c.layout), c.want) << c.layout;

  // 09:15 plus 3 h 5 min is 12:20, which the 12-hour layout writes as 12 PM rather than 0.
  EXPECT_EQ(Unix(kWinter, 0).UTC().Add(3 * kHour + 5 * kMinute).Format(kMonthDayYearClockLayout),
            "Mar 1, 2026 12:20 PM");
  // The negative nanosecond borrows a whole second, giving 23:59:59.999999999 on the day before
  // the epoch.
  EXPECT_EQ(Unix(0, -1).UTC().Format(kRFC3339Nano), "1969-12-31T23:59:59.999999999Z");
}

// With New York as the local zone, Unix returns local times. kWinter falls in EST at -5 h and
// kSummer in EDT at -4 h.
TEST(Time, LocalZoneFromEnvironment) {
  ScopedTimeZone tz("America/New_York");
  const Time winter = Unix(kWinter, 0);
  const Time summer = Unix(kSummer, 0);
  EXPECT_TRUE(winter.IsLocal());
  EXPECT_EQ(winter.Format(kRFC3339), "2026-03-01T04:15:02-05:00");
  EXPECT_EQ(summer.Format(kRFC3339), "2026-07-01T05:15:02-04:00");
  EXPECT_EQ(winter.UTC().Format(kRFC3339), "2026-03-01T09:15:02Z");
  EXPECT_EQ(winter.Format("Mon Jan _2 15:04:05 MST 2006"), "Sun Mar  1 04:15:02 EST 2026");
  EXPECT_EQ(summer.Format("MST -0700 Z07:00"), "EDT -0400 -04:00");
  EXPECT_EQ(winter.Zone().name, "EST");
  EXPECT_EQ(winter.Zone().offset, -5 * 3600);
  EXPECT_EQ(winter.Hour(), 4);
  // The zero time in a zone west of Greenwich is in year 0, at the zone's local mean time.
  EXPECT_EQ(Time().Local().Format(kRFC3339), "0000-12-31T19:03:58-04:56");

  // The inner zone changes how the same winter value is formatted, so a local time uses TZ as it
  // is when Format runs. This object is destroyed first, putting New York back before tz restores
  // the original.
  ScopedTimeZone india("Asia/Kolkata");
  EXPECT_EQ(winter.Format(kRFC3339), "2026-03-01T14:45:02+05:30");
  // "-07" writes only the hours of the offset, so +05:30 appears as +05.
  EXPECT_EQ(winter.Format("MST Z0700 -07"), "IST +0530 +05");
}

// Uses a POSIX rule string instead of a zone database name, and the two instants still give EST
// and EDT.
TEST(Time, LocalZoneFromPosixRule) {
  ScopedTimeZone tz("EST5EDT");
  EXPECT_EQ(Unix(kWinter, 0).Format(kRFC3339), "2026-03-01T04:15:02-05:00");
  EXPECT_EQ(Unix(kSummer, 0).Format("15:04 MST"), "05:15 EDT");
}

TEST(Time, ZeroOffsetIsWrittenZ) {
  // Go writes "Z" for any zero offset in the Z layouts, also for local time at Greenwich.
  ScopedTimeZone tz("Europe/London");
  EXPECT_EQ(Unix(kWinter, 0).Format(kRFC3339), "2026-03-01T09:15:02Z");
  // A layout without Z still writes the numeric +00:00. The abbreviation comes from the local
  // zone, GMT in winter.
  EXPECT_EQ(Unix(kWinter, 0).Format("-07:00 MST"), "+00:00 GMT");
  EXPECT_EQ(Unix(kSummer, 0).Format(kRFC3339), "2026-07-01T10:15:02+01:00");
}

// Each input is checked for its instant, nanoseconds, full kShow rendering and the kind of
// location chosen. A comma before the fraction parses like a period.
TEST(Time, ParsesRFC3339) {
  ScopedTimeZone tz("America/New_York");
  struct Case {
    const char* in;
    int64_t unix;
    int nsec;
    const char* shown;  // kShow
    char where;         // 'U'TC, 'L'ocal or 'F'ixed zone
  } cases[] = {
      {"2026-03-01T09:15:02Z", kWinter, 0, "2026-03-01T09:15:02 +00:00:00 UTC", 'U'},
      {"2026-03-01T09:15:02.5Z", kWinter, 500000000, "2026-03-01T09:15:02.5 +00:00:00 UTC", 'U'},
      {"2026-03-01T09:15:02.123456789Z", kWinter, 123456789,
       "2026-03-01T09:15:02.123456789 +00:00:00 UTC", 'U'},
      {"2026-03-01T09:15:02,5Z", kWinter, 500000000, "2026-03-01T09:15:02.5 +00:00:00 UTC", 'U'},
      // Digits past the ninth are dropped (Go 1.20 and later).
      {"2026-03-01T09:15:02.1234567891Z", kWinter, 123456789,
       "2026-03-01T09:15:02.123456789 +00:00:00 UTC", 'U'},
      // An offset the local zone has at that instant gives a local time; another a fixed zone.
      {"2026-03-01T04:15:02-05:00", kWinter, 0, "2026-03-01T04:15:02 -05:00:00 EST", 'L'},
      {"2026-07-01T05:15:02-04:00", kSummer, 0, "2026-07-01T05:15:02 -04:00:00 EDT", 'L'},
      {"2026-03-01T05:15:02-04:00", kWinter, 0, "2026-03-01T05:15:02 -04:00:00 -0400", 'F'},
      {"2026-03-01T14:45:02+05:30", kWinter, 0, "2026-03-01T14:45:02 +05:30:00 +0530", 'F'},
      {"0001-01-01T00:00:00Z", -62135596800, 0, "0001-01-01T00:00:00 +00:00:00 UTC", 'U'},
  };
  for (const auto& c : cases) {
    Result<Time> t = ParseRFC3339(c.in);
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().message();
    EXPECT_EQ(t->Unix(), c.unix) << c.in;
    EXPECT_EQ(t->Nanosecond(), c.nsec) << c.in;
    EXPECT_EQ(t->Format(kShow), c.shown) << c.in;
    // UTC is tested first, then local. Anything else is the fixed zone the parser builds from an
    // offset the local zone does not have at that instant.
    const char where = t->IsUTC() ? 'U' : t->IsLocal() ? 'L' : 'F';
    EXPECT_EQ(where, c.where) << c.in;
  }
  // A fixed zone keeps its offset when formatted again.
  EXPECT_EQ(ParseRFC3339("2026-03-01T14:45:02+05:30")->Format(kRFC3339),
            "2026-03-01T14:45:02+05:30");
}

// The error text takes one of two forms. One gives the layout and then "cannot parse <rest of
// value> as <layout element>". The other gives only the value followed by a message, such as ":
// month out of range".
TEST(Time, ParseErrorsMatchGo) {
  struct Case {
    std::string_view layout;
    std::string value;
    const char* want;
  } cases[] = {
      {kRFC3339, "x",
       "parsing time \"x\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"x\" as \"2006\""},
      {kRFC3339, "2026-03-01T09:15:02Z junk",
       "parsing time \"2026-03-01T09:15:02Z junk\": extra text: \" junk\""},
      {kRFC3339, "2026-13-01T09:15:02Z",
       "parsing time \"2026-13-01T09:15:02Z\": month out of range"},
      {kRFC3339, "2026-02-29T09:15:02Z",  // 2026 is not a leap year
       "parsing time \"2026-02-29T09:15:02Z\": day out of range"},
      {kRFC3339, "2026-03-01T24:15:02Z",
       "parsing time \"2026-03-01T24:15:02Z\": hour out of range"},
      {kRFC3339, "2026-03-01T09:15:02",
       "parsing time \"2026-03-01T09:15:02\" as \"2006-01-02T15:04:05Z07:00\": cannot parse "
       "\"\" as \"Z07:00\""},
      {kRFC3339, "2026-03-01 09:15:02Z",
       "parsing time \"2026-03-01 09:15:02Z\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \" "
       "09:15:02Z\" as \"T\""},
      {kRFC3339, "2026-03-01T09:15:02\u00b5",
       "parsing time \"2026-03-01T09:15:02\\xc2\\xb5\" as \"2006-01-02T15:04:05Z07:00\": cannot "
       "parse \"\\xc2\\xb5\" as \"Z07:00\""},
      {"2006-01-02T15:04:05.000Z07:00", "2026-03-01T09:15:02.5Z",
       "parsing time \"2026-03-01T09:15:02.5Z\" as \"2006-01-02T15:04:05.000Z07:00\": cannot parse "
       "\".5Z\" as \".000\""},
      {kDateOnly, "2026-3-08",
       "parsing time \"2026-3-08\" as \"2006-01-02\": cannot parse \"3-08\" as \"01\""},
      {kMonthDayYearClockLayout, "mar 1, 2026 9:15 pm",
       "parsing time \"mar 1, 2026 9:15 pm\" as \"Jan 2, 2006 3:04 PM\": cannot parse \"\" as "
       "\"PM\""},
      {"2006-002", "2026-366", "parsing time \"2026-366\": day-of-year out of range"},
  };
  // Non-ASCII bytes are quoted as \x escapes. The lower-case "pm" case reports an empty remainder
  // because its two bytes are consumed before the comparison with "PM" fails.
  for (const auto& c : cases) {
    Result<Time> t = Parse(c.layout, c.value);
    ASSERT_FALSE(t.ok()) << c.value;
    EXPECT_EQ(t.error().message(), c.want) << c.value;
  }

  // Besides the text, the error carries a TimeParseError payload recovered with As. Its
  // layout_elem is the failing layout element, "01" for the month, and message holds the range
  // text.
  Result<Time> bad = Parse(kRFC3339, "2026-13-01T09:15:02Z");
  const TimeParseError* pe = As<TimeParseError>(bad.error());
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->value, "2026-13-01T09:15:02Z");
  EXPECT_EQ(pe->layout, kRFC3339);
  EXPECT_EQ(pe->layout_elem, "01");
  EXPECT_EQ(pe->message, ": month out of range");
}

// Parse reads values that carry no zone as UTC. "12:05 AM" becomes hour 0, while "12:05 PM" stays
// 12. Month names match in any case ("MAR"), and day 060 of leap year 2024 is February 29. For
// GMT+3, 09:15:02 is taken as the UTC instant, so kShow in that +3 h zone prints 12:15:02.
TEST(Time, ParsesOtherLayouts) {
  struct Case {
    std::string_view layout;
    const char* value;
    const char* shown;
  } cases[] = {
      {kFileStampLayout, "20260301-091502", "2026-03-01T09:15:02 +00:00:00 UTC"},
      {kNanoStampLayout, "20260301T091502.050000000", "2026-03-01T09:15:02.05 +00:00:00 UTC"},
      {kMonthDayYearClockLayout, "Mar 1, 2026 12:05 AM", "2026-03-01T00:05:00 +00:00:00 UTC"},
      {kMonthDayYearClockLayout, "Mar 1, 2026 12:05 PM", "2026-03-01T12:05:00 +00:00:00 UTC"},
      {kMonthDayYearClockLayout, "MAR 1, 2026 9:05 PM", "2026-03-01T21:05:00 +00:00:00 UTC"},
      {"2006-002", "2024-060", "2024-02-29T00:00:00 +00:00:00 UTC"},
      {"Mon Jan _2 15:04:05 MST 2006", "Sun Mar  1 09:15:02 UTC 2026",
       "2026-03-01T09:15:02 +00:00:00 UTC"},
      // An abbreviation the local zone does not use: a zone of that name at offset zero; a GMT
      // offset moves the zone but not the wall time read.
      {"Mon Jan _2 15:04:05 MST 2006", "Sun Mar  1 09:15:02 PST 2026",
       "2026-03-01T09:15:02 +00:00:00 PST"},
      {"Mon Jan _2 15:04:05 MST 2006", "Sun Mar  1 09:15:02 GMT+3 2026",
       "2026-03-01T12:15:02 +03:00:00 GMT+3"},
      // A layout without date gives year 0, January 1; a value the layout lacks a fraction for
      // is still read after the seconds.
      {"05", ".5", "0000-01-01T00:00:00.5 +00:00:00 UTC"},
      {kHourMinuteLayout, "09:15", "0000-01-01T09:15:00 +00:00:00 UTC"},
  };
  for (const auto& c : cases) {
    Result<Time> t = Parse(c.layout, c.value);
    ASSERT_TRUE(t.ok()) << c.value << ": " << t.error().message();
    EXPECT_EQ(t->Format(kShow), c.shown) << c.value;
  }
}

// ParseInLocation with kLocal reads a value without a zone as New York time, so 2026-03-08 is
// local midnight, 1772946000. That is 18000 s (five hours) after the UTC midnight, 1772928000,
// that Parse gives.
TEST(Time, ParsesInLocalZone) {
  ScopedTimeZone tz("America/New_York");
  // A calendar date is local midnight.
  Result<Time> day = ParseInLocation(kDateOnly, "2026-03-08", Location::kLocal);
  ASSERT_TRUE(day.ok());
  EXPECT_TRUE(day->IsLocal());
  EXPECT_EQ(day->Unix(), 1772946000);
  EXPECT_EQ(Parse(kDateOnly, "2026-03-08")->Unix(), 1772928000);  // Parse alone reads UTC
  // Local wall times across both transitions, as Go resolves them.
  EXPECT_EQ(ParseInLocation(kDateMinuteLayout, "2026-03-08 02:30", Location::kLocal)->Format(kShow),
            "2026-03-08T01:30:00 -05:00:00 EST");
  EXPECT_EQ(ParseInLocation(kDateMinuteLayout, "2026-11-01 01:30", Location::kLocal)->Format(kShow),
            "2026-11-01T01:30:00 -04:00:00 EDT");
  // The local zone's abbreviations are understood.
  EXPECT_EQ(Parse("Mon Jan _2 15:04:05 MST 2006", "Sun Mar  1 04:15:02 EST 2026")->Unix(), kWinter);
  // In UTC an offset of zero is UTC.
  Result<Time> utc = ParseInLocation(kRFC3339, "2026-03-01T09:15:02+00:00", Location::kUTC);
  EXPECT_TRUE(utc->IsUTC());
}

// Each layout in the first group carries nine fraction digits and an offset or zone name, so Parse
// recovers an Equal instant and formatting it again gives identical text.
TEST(Time, FormatThenParseRoundTrips) {
  ScopedTimeZone tz("America/New_York");
  const Time t = Unix(kSummer, 123456789);
  const std::string_view layouts[] = {kRFC3339Nano, "2006-01-02T15:04:05.000000000-0700",
                                      "Monday, 02-Jan-06 15:04:05.999999999 MST",
                                      "Jan _2 2006 03:04:05.999999999PM -07:00"};
  for (std::string_view layout : layouts) {
    Result<Time> back = Parse(layout, t.Format(layout));
    ASSERT_TRUE(back.ok()) << layout << ": " << back.error().message();
    EXPECT_TRUE(back->Equal(t)) << layout << ": " << back->Format(kShow);
    EXPECT_EQ(back->Format(layout), t.Format(layout));
  }
  // These layouts hold whole seconds only, so the comparison is against the truncated time.
  // kFileStampLayout has no zone, which is why ParseInLocation with kLocal is used to read it back
  // as New York time.
  for (std::string_view layout : {kRFC3339, kFileStampLayout}) {
    Result<Time> back = ParseInLocation(layout, t.Format(layout), Location::kLocal);
    ASSERT_TRUE(back.ok()) << layout;
    EXPECT_TRUE(back->Equal(t.Truncate(kSecond))) << layout;
  }
}

// Date carries out-of-range fields. Day 32 of October is November 1, hour -1 borrows from the day
// before, month 13 is January of the next year, and 1000000000 ns is one second.
TEST(Time, DateNormalisesAndAddDate) {
  EXPECT_EQ(Date(2026, 10, 32, 0, 0, 0, 0, Location::kUTC).Format(kDateOnly), "2026-11-01");
  EXPECT_EQ(Date(2026, 1, 1, -1, 0, 0, 0, Location::kUTC).Format(kDateTime), "2025-12-31 23:00:00");
  EXPECT_EQ(Date(2026, 13, 1, 0, 0, 0, 1000000000, Location::kUTC).Format(kDateTime),
            "2027-01-01 00:00:01");
  // October 31 plus one month is "November 31", which is December 1.
  EXPECT_EQ(Date(2026, 10, 31, 12, 0, 0, 0, Location::kUTC).AddDate(0, 1, 0).Format(kDateOnly),
            "2026-12-01");
  // February 29 2024 plus one year is "February 29 2025", which normalises to March 1.
  EXPECT_EQ(Date(2024, 2, 29, 0, 0, 0, 0, Location::kUTC).AddDate(1, 0, 0).Format(kDateOnly),
            "2025-03-01");

  const Time t = Date(2026, 3, 1, 9, 15, 2, 0, Location::kUTC);
  EXPECT_EQ(t.Unix(), kWinter);
  EXPECT_EQ(t.Weekday(), 0);  // Sunday
  EXPECT_EQ(WeekdayName(t.Weekday()), "Sunday");
  EXPECT_EQ(MonthName(t.Month()), "March");
  // An out-of-range month gives a placeholder text instead of failing.
  EXPECT_EQ(MonthName(13), "%!Month(13)");
  // March 1 in a non-leap year is day 31 + 28 + 1 = 60.
  EXPECT_EQ(t.YearDay(), 60);
  EXPECT_EQ(Date(2024, 12, 31, 0, 0, 0, 0, Location::kUTC).YearDay(), 366);

  ScopedTimeZone tz("America/New_York");
  // Adding a month across the spring transition keeps the wall clock.
  const Time local = Date(2026, 3, 1, 9, 0, 0, 0, Location::kLocal);
  EXPECT_EQ(local.AddDate(0, 1, 0).Format(kShow), "2026-04-01T09:00:00 -04:00:00 EDT");
  // March 1 to April 1 is 31 calendar days, but the spring transition removes one hour, so Sub
  // gives 31×24 h − 1 h.
  EXPECT_EQ(local.AddDate(0, 1, 0).Sub(local), 31 * 24 * kHour - kHour);
}

// 0.9 s plus 200 ms crosses a second boundary, so Unix rises by one and Nanosecond becomes
// 100000000.
TEST(Time, ArithmeticAndComparison) {
  const Time a = Unix(kWinter, 900000000).UTC();
  const Time b = a.Add(200 * kMillisecond);
  EXPECT_EQ(b.Unix(), kWinter + 1);
  EXPECT_EQ(b.Nanosecond(), 100000000);
  EXPECT_EQ(b.Sub(a), 200 * kMillisecond);
  EXPECT_EQ(a.Sub(b), -200 * kMillisecond);
  EXPECT_TRUE(a.Before(b));
  EXPECT_TRUE(b.After(a));
  EXPECT_LT(a, b);
  // Equality is of the instant, not of the zone.
  EXPECT_EQ(a, a.Local());
  // 11:15:02.9 at +02:00 is 09:15:02.9 UTC, the same instant as a, so they compare equal despite
  // the different zone.
  EXPECT_EQ(*ParseRFC3339("2026-03-01T11:15:02.9+02:00"), a);
  // Out-of-range differences saturate.
  EXPECT_EQ(Time().Sub(Unix(kWinter, 0)), kMinDuration);
  EXPECT_EQ(Unix(1LL << 40, 0).Sub(Time()), kMaxDuration);
  EXPECT_EQ(Unix(kWinter, 0).UnixMilli(), kWinter * 1000);
  EXPECT_EQ(UnixMilli(kWinter * 1000 + 250).Nanosecond(), 250000000);
  // 2500000000 ns carries two whole seconds into Unix.
  EXPECT_EQ(Unix(kWinter, 2500000000).Unix(), kWinter + 2);
}

// 999999999 ns truncates down to :02 but rounds up to :03. A zero Duration leaves the time
// unchanged.
TEST(Time, TruncateAndRound) {
  const Time t = Unix(kWinter, 999999999).UTC();
  EXPECT_EQ(t.Truncate(kSecond).Format(kRFC3339Nano), "2026-03-01T09:15:02Z");
  EXPECT_EQ(t.Round(kSecond).Format(kRFC3339Nano), "2026-03-01T09:15:03Z");
  EXPECT_EQ(t.Truncate(kMinute).Format(kRFC3339Nano), "2026-03-01T09:15:00Z");
  EXPECT_EQ(t.Truncate(24 * kHour).Format(kRFC3339Nano), "2026-03-01T00:00:00Z");
  EXPECT_EQ(t.Truncate(Duration{}), t);
  // Before 1970 truncation still rounds down, not toward zero.
  EXPECT_EQ(Unix(-1, 500000000).UTC().Truncate(kSecond).Unix(), -1);
}

// Now returns a local time whose String carries " m=+" for its monotonic reading. The two calls
// are made in order, so their difference must not be negative.
TEST(Time, NowCarriesMonotonicReading) {
  const Time a = Now();
  const Time b = Now();
  EXPECT_TRUE(a.IsLocal());
  EXPECT_GE(b.Sub(a), Duration{});
  EXPECT_NE(a.String().find(" m=+"), std::string::npos) << a.String();
  // Changing the zone drops the reading, as in Go.
  EXPECT_EQ(a.UTC().String().find(" m="), std::string::npos);
  EXPECT_GE(Since(a), Duration{});
  // A time built from Unix has no reading, so its String ends with the zone name and has no " m="
  // part.
  EXPECT_EQ(Unix(kWinter, 0).UTC().String(), "2026-03-01 09:15:02 +0000 UTC");
}

}  // namespace
}  // namespace talvor::base
