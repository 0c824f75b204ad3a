/*
 * Tests DeviceWatcher against a fake platform and a fake clock. The tests trigger device changes
 * through the platform and move time by hand, so the debounce is checked to the millisecond
 * without real waiting. Each test gets fresh counters, a fresh platform, fresh timers and a fresh
 * watcher.
 */
#include "audio/watch.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/fake_timers.h"
#include "testing/fake_mic_platform.h"

namespace talvor::audio {
namespace {

using base::kMillisecond;

class WatchTest : public ::testing::Test {
 protected:
  std::atomic<int> first_ = 0, second_ = 0;
  testing::FakeMicPlatform platform_;
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  // The watcher is declared last, so the platform and timers it refers to are built before it and
  // destroyed after it.
  DeviceWatcher watcher_{platform_, timers_};
};

TEST_F(WatchTest, ABurstGivesOneCallFourHundredMillisecondsAfterItsLastChange) {
  auto stop = watcher_.WatchDevices([this] { ++first_; });
  EXPECT_EQ(platform_.StartCalls(), 1);
  // Changes arrive at 0, 100 and 200 ms, and each one rearms the timer. The call is then due at
  // 600 ms, which is 400 ms after the last change.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) clock_.Advance(100 * kMillisecond);
    ASSERT_TRUE(platform_.NotifyChange());
  }
  clock_.Advance(399 * kMillisecond);
  EXPECT_EQ(first_, 0);
  clock_.Advance(kMillisecond);
  EXPECT_EQ(first_, 1);
  clock_.Advance(10 * 400 * kMillisecond);
  EXPECT_EQ(first_, 1);

  ASSERT_TRUE(platform_.NotifyChange());  // a later change is a burst of its own
  clock_.Advance(400 * kMillisecond);
  EXPECT_EQ(first_, 2);
  stop();
}

TEST_F(WatchTest, StopBeforeTheTimerFiresGivesNoCall) {
  auto stop = watcher_.WatchDevices([this] { ++first_; });
  ASSERT_TRUE(platform_.NotifyChange());
  clock_.Advance(200 * kMillisecond);
  stop();
  EXPECT_EQ(platform_.StopCalls(), 1);
  EXPECT_FALSE(platform_.Watching());
  // Stopping also drops the armed timer, so nothing is left pending.
  EXPECT_EQ(timers_.Pending(), 0u);
  clock_.Advance(kMillisecond * 1000);
  EXPECT_EQ(first_, 0);
}

TEST_F(WatchTest, SecondRegistrationReplacesTheCallback) {
  auto stop_first = watcher_.WatchDevices([this] { ++first_; });
  auto stop_second = watcher_.WatchDevices([this] { ++second_; });
  EXPECT_EQ(platform_.StartCalls(), 2) << "each registration adds the listener";
  ASSERT_TRUE(platform_.NotifyChange());
  clock_.Advance(400 * kMillisecond);
  EXPECT_EQ(first_, 0);
  EXPECT_EQ(second_, 1);
  stop_second();
}

// The timer copies the callback when it is armed. So a registration made while a call is pending
// does not redirect that call.
TEST_F(WatchTest, ThePendingCallKeepsTheCallbackOfItsArmingTime) {
  auto stop = watcher_.WatchDevices([this] { ++first_; });
  ASSERT_TRUE(platform_.NotifyChange());
  auto stop_second = watcher_.WatchDevices([this] { ++second_; });
  clock_.Advance(400 * kMillisecond);
  EXPECT_EQ(first_, 1);
  EXPECT_EQ(second_, 0);
  stop_second();
}

}  // namespace
}  // namespace talvor::audio
