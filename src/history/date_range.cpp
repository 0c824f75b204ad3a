/*
 * Turns the text forms of a date range into start and end times in the local zone. 'today' and
 * 'this_week' read the current time from the supplied clock, while explicit dates never use it.
 */
#include "history/date_range.h"

#include "base/strings.h"

namespace talvor::history {

namespace {

// Rebuilds the same day at 00:00 in the local zone, dropping the time of day.
base::Time LocalMidnight(const base::Time& local) {
  return base::Date(local.Year(), local.Month(), local.Day(), 0, 0, 0, 0, base::Location::kLocal);
}

}  // namespace

base::Result<DateRange> ParseDateRange(std::string_view text, const base::Clock& clock) {
  if (text == "today") {
    base::Time start = LocalMidnight(clock.Now().Local());
    // Exactly 24 hours of elapsed time, not the next midnight. On a day that loses an hour, the
    // end falls at 01:00 the next day.
    base::Time end = start.Add(24 * base::kHour);
    return DateRange{std::move(start), std::move(end)};
  }
  if (text == "this_week") {
    base::Time now = clock.Now().Local();
    int weekday = now.Weekday();
    // Weekday counts Sunday as 0, so Sunday becomes 7 and stays in the week that began six days
    // earlier, while Monday (1) starts at its own midnight. Date carries a day below 1 back into
    // the previous month, so 1 April, a Wednesday, starts on 30 March.
    if (weekday == 0) weekday = 7;  // Sunday ends the week
    base::Time start = base::Date(now.Year(), now.Month(), now.Day() - weekday + 1, 0, 0, 0, 0,
                                  base::Location::kLocal);
    return DateRange{std::move(start), std::move(now)};
  }
  // Splits at the first '/'. Text without one, including 'today ' with a trailing space, fails
  // with the fixed message.
  auto parts = base::Cut(text, "/");
  if (!parts.found) {
    return base::NewError("expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'");
  }
  TALVOR_ASSIGN_OR_RETURN(base::Time start,
                          base::ParseInLocation(base::kDateOnly, parts.before,
                                                base::Location::kLocal));
  TALVOR_ASSIGN_OR_RETURN(base::Time last,
                          base::ParseInLocation(base::kDateOnly, parts.after,
                                                base::Location::kLocal));
  // The last day ends at 23:59:59 local time. A start after the end is returned as it is, an empty
  // range rather than an error.
  base::Time end =
      base::Date(last.Year(), last.Month(), last.Day(), 23, 59, 59, 0, base::Location::kLocal);
  return DateRange{std::move(start), std::move(end)};
}

}  // namespace talvor::history
