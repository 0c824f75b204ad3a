/*
 * Checks that SystemClock gives a local time no earlier than, and within a minute of, a prior
 * base::Now reading.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace talvor::base {
namespace {

TEST(SystemClock, ReadsTheRealTime) {
  const Time before = Now();
  const Time got = SystemClock().Now();
  EXPECT_TRUE(got.IsLocal());
  EXPECT_GE(got.Sub(before), Duration{});
  EXPECT_LT(got.Sub(before), kMinute);
}

}  // namespace
}  // namespace talvor::base
