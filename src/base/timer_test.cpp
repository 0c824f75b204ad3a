#include "base/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace talvor::base {
namespace {

constexpr auto kBound = std::chrono::seconds(2);

// What the callbacks of a test did, readable with a bounded wait.
class Record {
 public:
  void Add(int v) {
    std::lock_guard lock(mu_);
    seen_.push_back(v);
    cv_.notify_all();
  }
  bool WaitCount(size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return seen_.size() >= n; });
  }
  std::vector<int> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int> seen_;
};

TEST(SystemTimers, FireInDueOrderNotArmingOrder) {
  // Callbacks that came due may run side by side, so the order they run in says nothing; the
  // order they are taken in does. A timer that was taken can no longer be stopped, so each
  // callback finds every timer due before it already taken (a Stop that fails), and none runs
  // before its own deadline. The timer armed first is due long after the test: waiting for it
  // first would hold back all the others.
  struct Case {
    int id;  // due order
    int64_t after_ms;
  };
  constexpr int kFar = 4;
  const std::vector<Case> armed = {{kFar, 3'600'000}, {3, 250}, {1, 10}, {2, 130}};
  Record rec;
  std::mutex handles_mu;  // held while arming, so callbacks see every handle
  std::vector<std::unique_ptr<Timer>> handles(armed.size() + 1);
  std::vector<bool> stopped_earlier(armed.size() + 1, false);
  std::vector<int64_t> ran_after_ms(armed.size() + 1, -1);
  const auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(handles_mu);
    for (const Case& c : armed) {
      handles[c.id] = SystemTimers().AfterFunc(c.after_ms * kMillisecond, [&, id = c.id] {
        {
          std::lock_guard l(handles_mu);
          ran_after_ms[id] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
          for (int earlier = 1; earlier < id; ++earlier) {
            if (handles[earlier]->Stop()) stopped_earlier[id] = true;
          }
        }
        rec.Add(id);
      });
    }
  }
  ASSERT_TRUE(rec.WaitCount(armed.size() - 1));
  std::lock_guard lock(handles_mu);
  EXPECT_TRUE(handles[kFar]->Stop());
  for (const Case& c : armed) {
    if (c.id == kFar) continue;
    EXPECT_FALSE(stopped_earlier[c.id]) << "timer " << c.id << " was taken before one due earlier";
    EXPECT_GE(ran_after_ms[c.id], c.after_ms) << "timer " << c.id;
  }
  EXPECT_EQ(rec.Seen().size(), armed.size() - 1);
  handles.clear();
}

TEST(SystemTimers, NeverFireBeforeTheirDuration) {
  Record rec;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int64_t> elapsed_ms{0};
  auto t = SystemTimers().AfterFunc(50 * kMillisecond, [&] {
    elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    rec.Add(1);
  });
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_GE(elapsed_ms.load(), 50);
}

TEST(SystemTimers, StopBeforeFiringPreventsTheCallback) {
  Record rec;
  // Long enough that a busy machine still stops it before its deadline.
  auto stopped = SystemTimers().AfterFunc(200 * kMillisecond, [&] { rec.Add(1); });
  EXPECT_TRUE(stopped->Stop());
  EXPECT_FALSE(stopped->Stop());  // only the first Stop stops it
  // A later timer firing shows the stopped one's deadline has passed.
  auto later = SystemTimers().AfterFunc(300 * kMillisecond, [&] { rec.Add(2); });
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_EQ(rec.Seen(), (std::vector<int>{2}));
}

TEST(SystemTimers, StopAfterFiringReportsFalse) {
  Record rec;
  auto t = SystemTimers().AfterFunc(Duration{}, [&] { rec.Add(1); });
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_FALSE(t->Stop());
}

TEST(SystemTimers, DestroyingTheHandleStopsAPendingTimer) {
  Record rec;
  SystemTimers().AfterFunc(200 * kMillisecond, [&] { rec.Add(1); }).reset();
  auto later = SystemTimers().AfterFunc(300 * kMillisecond, [&] { rec.Add(2); });
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_EQ(rec.Seen(), (std::vector<int>{2}));
}

TEST(SystemTimers, CallbackRunsOnAnotherThreadWithoutInternalLocks) {
  Record rec;
  std::thread::id ran_on;
  std::unique_ptr<Timer> self;
  std::mutex self_mu;
  std::unique_ptr<Timer> chained;
  {
    std::lock_guard lock(self_mu);
    self = SystemTimers().AfterFunc(Duration{}, [&] {
      ran_on = std::this_thread::get_id();
      std::lock_guard l(self_mu);
      // Stopping itself and arming another would deadlock if the service held its lock here.
      EXPECT_FALSE(self->Stop());
      chained = SystemTimers().AfterFunc(Duration{}, [&] { rec.Add(2); });
      rec.Add(1);
    });
  }
  ASSERT_TRUE(rec.WaitCount(2));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  std::lock_guard lock(self_mu);
  chained.reset();
  self.reset();
}

TEST(SystemTimers, ASlowCallbackDoesNotHoldBackOthers) {
  // The first callback waits for the second: with callbacks run one after another this could
  // never finish.
  std::mutex mu;
  std::condition_variable cv;
  bool second_ran = false;
  Record rec;
  auto first = SystemTimers().AfterFunc(Duration{}, [&] {
    bool ok = false;
    {
      std::unique_lock lock(mu);
      ok = cv.wait_for(lock, kBound, [&] { return second_ran; });
    }
    // Last: once it is recorded the test may return and `mu` is gone.
    rec.Add(ok ? 1 : -1);
  });
  auto second = SystemTimers().AfterFunc(20 * kMillisecond, [&] {
    std::lock_guard lock(mu);
    second_ran = true;
    cv.notify_all();
  });
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_EQ(rec.Seen(), (std::vector<int>{1}));
}

TEST(SystemTimers, FarDeadlinesWaitWithoutOverflow) {
  Record rec;
  auto never = SystemTimers().AfterFunc(kMaxDuration, [&] { rec.Add(-1); });
  auto soon = SystemTimers().AfterFunc(10 * kMillisecond, [&] { rec.Add(1); });
  ASSERT_TRUE(rec.WaitCount(1));
  EXPECT_TRUE(never->Stop());
  EXPECT_EQ(rec.Seen(), (std::vector<int>{1}));
}

TEST(SystemTimers, EachTimerEitherStopsOrFiresOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::mutex mu;
  std::condition_variable cv;
  int fired = 0;
  std::atomic<int> stopped{0};
  std::vector<std::unique_ptr<Timer>> kept[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto timer = SystemTimers().AfterFunc((i % 3) * kMillisecond, [&] {
          std::lock_guard lock(mu);
          ++fired;
          cv.notify_all();
        });
        if (i % 2 == 0 && timer->Stop()) {
          stopped.fetch_add(1);
        } else {
          kept[t].push_back(std::move(timer));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  std::unique_lock lock(mu);
  ASSERT_TRUE(
      cv.wait_for(lock, kBound, [&] { return fired + stopped.load() == kThreads * kPerThread; }));
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  lock.lock();
  EXPECT_EQ(fired + stopped.load(), kThreads * kPerThread);  // nothing fired twice
  lock.unlock();
  for (auto& k : kept) {
    for (auto& timer : k) EXPECT_FALSE(timer->Stop());
  }
}

}  // namespace
}  // namespace talvor::base
