/*
 * Drives FakeTimers by advancing a FakeClock and checks what the callbacks noted. The tests rely
 * on Advance and Set returning only after due callbacks have run, so none of them sleeps for a
 * timer. The cases cover the exact deadline, due and arming order, stopping, the worker thread,
 * re-arming from a callback, already-due timers, the clock going back, arming from another thread,
 * destruction and concurrent use.
 */
#include "testing/fake_timers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace talvor::testing {
namespace {

// The timer types and constants under test read as base code does.
using namespace base;  // NOLINT(google-build-using-namespace)

class FakeTimersTest : public ::testing::Test {
 protected:
  // What the callbacks did; they run on the timers' worker.
  void Note(int v) {
    // Locked because the worker writes here while the test thread reads through Seen.
    std::lock_guard lock(mu_);
    seen_.push_back(v);
  }
  std::function<void()> Noting(int v) {
    return [this, v] { Note(v); };
  }
  std::vector<int> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  std::mutex mu_;
  std::vector<int> seen_;
  // Declared before timers_, so it is built first and destroyed last, as FakeTimers needs the
  // clock to outlive it.
  FakeClock clock_;
  FakeTimers timers_{clock_};  // last: its worker uses the members above
};

TEST_F(FakeTimersTest, FireOnlyWhenTheClockReachesTheDeadline) {
  auto t = timers_.AfterFunc(200 * kMillisecond, Noting(1));
  clock_.Advance(199 * kMillisecond);
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(timers_.Pending(), 1u);
  // 199 + 1 = 200 ms: a deadline equal to the clock's time counts as due.
  clock_.Advance(kMillisecond);  // exactly at the deadline
  EXPECT_EQ(Seen(), (std::vector<int>{1}));
  EXPECT_EQ(timers_.Pending(), 0u);
  clock_.Advance(kHour);
  EXPECT_EQ(Seen(), (std::vector<int>{1}));  // one-shot
}

TEST_F(FakeTimersTest, OneAdvanceFiresInDueOrderTiesInArmingOrder) {
  auto a = timers_.AfterFunc(300 * kMillisecond, Noting(300));
  auto b = timers_.AfterFunc(100 * kMillisecond, Noting(100));
  auto c = timers_.AfterFunc(200 * kMillisecond, Noting(200));
  auto d = timers_.AfterFunc(100 * kMillisecond, Noting(101));
  auto e = timers_.AfterFunc(301 * kMillisecond, Noting(301));
  // Deadlines are 300, 100, 200, 100 and 301 ms. At 300 ms the four up to 300 fire, the two at 100
  // in arming order, and 301 stays pending.
  clock_.Advance(300 * kMillisecond);
  EXPECT_EQ(Seen(), (std::vector<int>{100, 101, 200, 300}));
  clock_.Set(clock_.Now().Add(kMillisecond));
  EXPECT_EQ(Seen(), (std::vector<int>{100, 101, 200, 300, 301}));
}

TEST_F(FakeTimersTest, StopBeforeAndAfterFiring) {
  auto stopped = timers_.AfterFunc(100 * kMillisecond, Noting(1));
  auto fired = timers_.AfterFunc(100 * kMillisecond, Noting(2));
  EXPECT_TRUE(stopped->Stop());
  EXPECT_FALSE(stopped->Stop());
  clock_.Advance(100 * kMillisecond);
  EXPECT_EQ(Seen(), (std::vector<int>{2}));
  EXPECT_FALSE(fired->Stop());
  // The temporary handle is destroyed at the end of this statement, before any Advance.
  timers_.AfterFunc(100 * kMillisecond, Noting(3)).reset();  // dropped handle stops it
  clock_.Advance(kSecond);
  EXPECT_EQ(Seen(), (std::vector<int>{2}));
}

TEST_F(FakeTimersTest, CallbacksRunOnTheWorkerNotTheAdvancingThread) {
  std::thread::id ran_on;
  auto t = timers_.AfterFunc(kSecond, [&] { ran_on = std::this_thread::get_id(); });
  clock_.Advance(kSecond);
  // A non-default id shows the callback ran; Advance returned only after it did, so this read
  // follows the write.
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST_F(FakeTimersTest, TimersArmedByCallbacksUseTheNewTime) {
  // A debounce-like chain: the callback re-arms; a due re-arm runs before Advance returns, a
  // later one waits for the clock.
  std::unique_ptr<Timer> now_timer, later_timer;
  auto first = timers_.AfterFunc(100 * kMillisecond, [&] {
    Note(1);
    now_timer = timers_.AfterFunc(Duration{}, Noting(2));
    later_timer = timers_.AfterFunc(50 * kMillisecond, Noting(3));
  });
  // At 120 ms the callback arms timers for 120 and 170 ms; the zero-delay one is queued at once
  // and runs before Advance returns.
  clock_.Advance(120 * kMillisecond);
  EXPECT_EQ(Seen(), (std::vector<int>{1, 2}));
  clock_.Advance(49 * kMillisecond);  // 169 ms: the re-arm at 120+50 is not due yet
  EXPECT_EQ(Seen(), (std::vector<int>{1, 2}));
  clock_.Advance(kMillisecond);
  EXPECT_EQ(Seen(), (std::vector<int>{1, 2, 3}));
}

TEST_F(FakeTimersTest, ImmediateTimersFireWithoutAClockChange) {
  // A negative delay gives a deadline already due, so AfterFunc queues it at once; WaitIdle is the
  // only wait, since no clock change announces it.
  auto t = timers_.AfterFunc(-kSecond, Noting(1));
  timers_.WaitIdle();
  EXPECT_EQ(Seen(), (std::vector<int>{1}));
}

TEST_F(FakeTimersTest, SettingTheClockBackFiresNothing) {
  auto t = timers_.AfterFunc(kMinute, Noting(1));
  // Going back an hour and then forward an hour plus 59 s leaves the clock at 59 s, one second
  // short of the one-minute deadline.
  clock_.Advance(-kHour);
  clock_.Advance(kHour + 59 * kSecond);
  EXPECT_TRUE(Seen().empty());
  clock_.Advance(kSecond);
  EXPECT_EQ(Seen(), (std::vector<int>{1}));
}

TEST_F(FakeTimersTest, WaitArmedSeesTimersArmedElsewhere) {
  std::unique_ptr<Timer> t;
  std::thread armer([&] {
    // The sleep makes WaitArmed usually start waiting before the timer is armed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t = timers_.AfterFunc(kSecond, Noting(1));
  });
  EXPECT_TRUE(timers_.WaitArmed(1, 2 * kSecond));
  armer.join();
  EXPECT_EQ(timers_.Armed(), 1u);
  // Only one timer was armed, so this waits the full 10 ms and returns false.
  EXPECT_FALSE(timers_.WaitArmed(2, 10 * kMillisecond));
  clock_.Advance(kSecond);
  EXPECT_EQ(Seen(), (std::vector<int>{1}));
}

TEST(FakeTimers, DestructionDropsPendingTimersAndHandlesStaySafe) {
  FakeClock clock;
  std::atomic<int> fired{0};
  std::unique_ptr<Timer> handle;
  {
    FakeTimers timers(clock);
    // The handle outlives the FakeTimers that made it; the test expects Stop to return false once
    // destruction has dropped the timer.
    handle = timers.AfterFunc(kSecond, [&] { fired.fetch_add(1); });
  }
  clock.Advance(kHour);
  EXPECT_EQ(fired.load(), 0);
  EXPECT_FALSE(handle->Stop());
}

TEST_F(FakeTimersTest, ConcurrentArmingStoppingAndAdvancing) {
  std::atomic<int> fired{0};
  std::atomic<int> stopped{0};
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<Timer>> kept[4];
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Delays run from 0 to 4 ms, and zero-delay timers are queued during AfterFunc, so some
        // are already due before Stop is tried.
        auto timer = timers_.AfterFunc((i % 5) * kMillisecond, [&] { fired.fetch_add(1); });
        if (i % 3 == 0 && timer->Stop()) {
          stopped.fetch_add(1);
        } else {
          // A timer whose Stop failed is kept and counts as fired instead.
          kept[t].push_back(std::move(timer));
        }
      }
    });
  }
  std::thread advancer([&] {
    for (int i = 0; i < 50; ++i) clock_.Advance(kMillisecond);
  });
  for (auto& th : threads) th.join();
  advancer.join();
  clock_.Advance(kSecond);
  // 4 threads × 100 timers = 400. Each is either stopped or fired, because the final one-second
  // Advance passes every deadline, which is at most 4 ms after a clock of at most 50 ms.
  EXPECT_EQ(fired.load() + stopped.load(), 400);
  EXPECT_EQ(timers_.Pending(), 0u);
}

}  // namespace
}  // namespace talvor::testing
