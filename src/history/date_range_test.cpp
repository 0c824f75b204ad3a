/*
 * Tests ParseDateRange in the Europe/Berlin zone, whose offset goes from +1 to +2 hours at the end
 * of March. Results are compared in UTC, so the offset in effect shows in the expected text. At
 * runs the parser against a fake clock set to a given local time and records a failure when
 * parsing fails.
 */
#include "history/date_range.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace talvor::history {
namespace {

// Runs the tests in a zone with summer time.
class DateRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves the previous TZ, or remembers that it was unset; tzset makes the C library read the
    // new value. TearDown restores it, since TZ is process-wide.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  static base::Time Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return base::Date(y, mo, d, h, mi, s, 0, base::Location::kLocal);
  }
  static std::string UTC(const base::Time& t) { return t.UTC().Format(base::kRFC3339); }
  static DateRange At(const base::Time& now, std::string_view text) {
    talvor::testing::FakeClock clock(now);
    auto r = ParseDateRange(text, clock);
    EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
    // A failed parse returns an empty range, so the test goes on after recording the failure.
    return r.ok() ? *r : DateRange{};
  }

  std::optional<std::string> saved_;
};

TEST_F(DateRangeTest, TodayFromLocalMidnightForTwentyFourHours) {
  // Before the change Berlin is UTC+1, so local midnight on 10 March is 23:00 UTC on the 9th.
  DateRange r = At(Local(2026, 3, 10, 10), "today");
  EXPECT_EQ(UTC(r.start), "2026-03-09T23:00:00Z");
  EXPECT_EQ(UTC(r.end), "2026-03-10T23:00:00Z");
}

TEST_F(DateRangeTest, TodayOnAShortDayStillEndsTwentyFourHoursLater) {
  // 29 March has only 23 local hours, so an end 24 hours after midnight is 01:00 local on the
  // 30th, still 23:00 UTC on the 29th.
  DateRange r = At(Local(2026, 3, 29, 12), "today");  // clocks go forward at 02:00
  EXPECT_EQ(UTC(r.start), "2026-03-28T23:00:00Z");
  EXPECT_EQ(r.end.Sub(r.start), 24 * base::kHour);
  EXPECT_EQ(UTC(r.end), "2026-03-29T23:00:00Z");
}

TEST_F(DateRangeTest, ThisWeekStartsOnMonday) {
  struct Case {
    base::Time now;
    const char* start;
  };
  // Sunday 15 March is weekday 7, so its week starts Monday 9 March, at 23:00 UTC the day before.
  // Monday the 16th starts on itself. Wednesday 1 April goes back to Monday 30 March, now at
  // UTC+2, hence 22:00 UTC.
  for (const Case& c : {Case{Local(2026, 3, 15, 18), "2026-03-08T23:00:00Z"},  // a Sunday
                        Case{Local(2026, 3, 16, 0, 30), "2026-03-15T23:00:00Z"},  // a Monday
                        Case{Local(2026, 4, 1, 9), "2026-03-29T22:00:00Z"}}) {   // across the change
    DateRange r = At(c.now, "this_week");
    EXPECT_EQ(UTC(r.start), c.start) << UTC(c.now);
    // The end is the clock's current time, unchanged.
    EXPECT_EQ(r.end, c.now);
  }
}

TEST_F(DateRangeTest, DatesCoverWholeLocalDays) {
  // A one-day range covers 00:00 to 23:59:59 local, and the June range uses the summer offset at
  // both ends.
  DateRange one = At(Local(2026, 1, 1), "2026-03-01/2026-03-01");
  EXPECT_EQ(UTC(one.start), "2026-02-28T23:00:00Z");
  EXPECT_EQ(UTC(one.end), "2026-03-01T22:59:59Z");
  DateRange summer = At(Local(2026, 1, 1), "2026-06-01/2026-06-30");
  EXPECT_EQ(UTC(summer.start), "2026-05-31T22:00:00Z");
  EXPECT_EQ(UTC(summer.end), "2026-06-30T21:59:59Z");
  DateRange backwards = At(Local(2026, 1, 1), "2026-03-02/2026-03-01");
  EXPECT_TRUE(backwards.start.After(backwards.end)) << "an empty range, not an error";
}

TEST_F(DateRangeTest, Failures) {
  const std::string expected = "expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'";
  struct Case {
    const char* text;
    std::string want;
  };
  // Matching is exact: surrounding spaces, other capitals, a lone date and an empty string all get
  // the fixed message. Malformed or impossible dates return the date parser's own error text.
  for (const Case& c : {
           Case{"today ", expected},
           Case{" today", expected},
           Case{"Today", expected},
           Case{"2026-03-01", expected},
           Case{"", expected},
           Case{"2026-3-01/2026-03-02",
                R"(parsing time "2026-3-01" as "2006-01-02": cannot parse "3-01" as "01")"},
           Case{"2026-03-01/2026-02-30",
                R"(parsing time "2026-02-30": day out of range)"},
       }) {
    talvor::testing::FakeClock clock;
    auto r = ParseDateRange(c.text, clock);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.want) << c.text;
  }
}

}  // namespace
}  // namespace talvor::history
