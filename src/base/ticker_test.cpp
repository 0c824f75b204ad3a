/*
 * Drives Ticker with a fake clock, so each period boundary is crossed on purpose. The tests check
 * tick timing, the dropping of missed ticks, Stop and destruction. One test runs against system
 * timers in real time.
 */
#include "base/ticker.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "testing/fake_timers.h"

namespace talvor::base {
namespace {

class TickerTest : public ::testing::Test {
 protected:
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
};

TEST_F(TickerTest, TicksOncePerPeriod) {
  Ticker ticker(timers_, 15 * kMillisecond);
  // 14 ms leaves the 15 ms deadline unreached, and the next 1 ms reaches it exactly, so a deadline
  // fires once it is met.
  clock_.Advance(14 * kMillisecond);
  EXPECT_EQ(ticker.C().TryRecv(), std::nullopt);
  clock_.Advance(kMillisecond);
  EXPECT_TRUE(ticker.C().TryRecv().has_value());
  clock_.Advance(14 * kMillisecond);
  EXPECT_EQ(ticker.C().TryRecv(), std::nullopt);
  clock_.Advance(kMillisecond);
  EXPECT_TRUE(ticker.C().TryRecv().has_value());
}

TEST_F(TickerTest, DropsTicksASlowReaderMissed) {
  Ticker ticker(timers_, 15 * kMillisecond);
  // Five periods pass without a read; the one-slot channel keeps a single tick and the other four
  // are dropped.
  for (int i = 0; i < 5; ++i) clock_.Advance(15 * kMillisecond);
  EXPECT_EQ(ticker.C().Len(), 1u);
  EXPECT_TRUE(ticker.C().TryRecv().has_value());
  EXPECT_EQ(ticker.C().TryRecv(), std::nullopt);
  // Ticking goes on after the drops.
  clock_.Advance(15 * kMillisecond);
  EXPECT_TRUE(ticker.C().TryRecv().has_value());
}

TEST_F(TickerTest, StopEndsTheTicks) {
  Ticker ticker(timers_, 15 * kMillisecond);
  clock_.Advance(15 * kMillisecond);
  ticker.Stop();
  ticker.Stop();
  // Stop cancels the armed timer, so no timer stays pending with the factory.
  EXPECT_EQ(timers_.Pending(), 0u);
  EXPECT_TRUE(ticker.C().TryRecv().has_value());  // the tick from before Stop stays
  clock_.Advance(60 * kMillisecond);
  EXPECT_EQ(ticker.C().TryRecv(), std::nullopt);
  EXPECT_FALSE(ticker.C().Closed());
}

TEST_F(TickerTest, DestroyingStops) {
  Chan<Empty> c;
  {
    Ticker ticker(timers_, 15 * kMillisecond);
    // A copy of the channel keeps it usable after the ticker is destroyed, which lets the test
    // check that no tick arrives.
    c = ticker.C();
    EXPECT_EQ(timers_.Pending(), 1u);
  }
  EXPECT_EQ(timers_.Pending(), 0u);
  clock_.Advance(30 * kMillisecond);
  EXPECT_EQ(c.TryRecv(), std::nullopt);
}

TEST(SystemTickerTest, TicksInRealTime) {
  Ticker ticker(SystemTimers(), kMillisecond);
  // A 10 s bound on each receive keeps a stalled ticker from hanging the test.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ticker.C().RecvFor(10 * kSecond).has_value());
}

}  // namespace
}  // namespace talvor::base
