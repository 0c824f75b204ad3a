/*
 * Checks that Perform only queues feedback, so nothing plays before a thread runs the queue, and
 * that the kind-only Perform uses what SetHaptics installed. The previous haptics are put back so
 * other tests see the process default.
 */
#include "haptic/haptic.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/recording_notifier.h"

namespace talvor::haptic {
namespace {

TEST(HapticTest, EveryKindPlaysOnceOnTheMainQueue) {
  base::MainQueue queue;
  testing::HapticCounter counter;
  for (Kind kind : {0, 1, 2}) Perform(counter, queue, kind);
  EXPECT_EQ(counter.count(), 0) << "nothing plays before the queue is serviced";
  std::thread runner([&] { queue.Run(); });
  EXPECT_TRUE(counter.WaitFor(3));
  queue.Stop();
  runner.join();
  EXPECT_EQ(counter.count(), 3);
}

TEST(HapticTest, PerformUsesTheProcessHaptics) {
  testing::HapticCounter counter;
  Haptics* previous = SetHaptics(&counter);
  Perform(1);
  base::MainQueue::Shared().RunPending();
  SetHaptics(previous);
  EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace talvor::haptic
