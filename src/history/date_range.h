#pragma once

// The date-range grammar shared by the settings page, the command line and MCP clients.

#include "base/clock.h"
#include "base/result.h"
#include "base/time.h"

namespace talvor::history {

struct DateRange {
  base::Time start;
  base::Time end;
};

// In the local zone, compared exactly (no trimming, case counts):
//   "today"      local midnight to 24 hours later;
//   "this_week"  Monday 00:00 of the current week (Sunday is its last day) to now;
//   "A/B"        dates YYYY-MM-DD: A at 00:00:00 to B at 23:59:59.
// Anything else fails with the date parser's error or
// "expected 'today', 'this_week', or 'YYYY-MM-DD/YYYY-MM-DD'".
base::Result<DateRange> ParseDateRange(std::string_view text,
                                       const base::Clock& clock = base::SystemClock());

}  // namespace talvor::history
