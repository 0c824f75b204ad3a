/*
 * Tests MainQueue's ordering, threading, refusal and shutdown behaviour. Runner drives a queue on
 * a thread of its own. The stop tests hold the queue in a known state before calling Stop, using
 * Gate items and WaitPending polling of pending(). Some tests drive the queue with RunPending on
 * the test thread instead.
 */
#include "base/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/gate.h"

namespace talvor::base {
namespace {

using namespace std::chrono_literals;
using testing::Gate;

// Drives a queue on a thread of its own for the length of a test.
class Runner {
 public:
  // thread_ is declared after q_, so q_ is bound before the new thread calls Run on it.
  explicit Runner(MainQueue& q) : q_(q), thread_([this] { q_.Run(); }) {}
  // Stop must come before join, since Run returns only once the queue is stopped.
  ~Runner() {
    q_.Stop();
    thread_.join();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  MainQueue& q_;
  std::thread thread_;
};

// A gate the test opens; items wait on it with a generous bound.

// Waits (bounded) until the queue holds n items not yet started.
bool WaitPending(const MainQueue& q, size_t n) {
  // Polls pending(). A count of 0 shows the gated item has been taken; a count of 1 shows the next
  // item is queued behind it.
  return testing::WaitUntil([&] { return q.pending() == n; });
}

TEST(MainQueueTest, PostsFromSeveralThreadsKeepEachThreadsOrderAndRunOneAtATime) {
  MainQueue q;
  Runner runner(q);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  // Needs no lock: items run one at a time on the queue's thread, and the RunSync below orders
  // their writes before the checks.
  std::vector<std::vector<int>> seen(kThreads);  // touched only on the queue's thread
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> wrong_thread{false};
  const auto queue_thread = runner.id();

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        q.Post([&, t, i] {
          // A nonzero previous count means another task was inside at the same moment.
          if (running.fetch_add(1) != 0) overlapped = true;
          if (std::this_thread::get_id() != queue_thread) wrong_thread = true;
          seen[t].push_back(i);
          running.fetch_sub(1);
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  // Queued after every poster has joined, so in FIFO order every earlier Post has run by the time
  // it returns.
  ASSERT_TRUE(q.RunSync([] {}).ok());  // everything posted before it has run

  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(wrong_thread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
    // Only each thread's own order is checked; how threads interleave is free.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(MainQueueTest, RunSyncWaitsForItsWorkAndSeesItsEffects) {
  MainQueue q;
  Runner runner(q);
  int value = 0;
  std::thread::id ran_on;
  ASSERT_TRUE(q.RunSync([&] {
                 value = 42;
                 ran_on = std::this_thread::get_id();
               }).ok());
  EXPECT_EQ(value, 42);
  EXPECT_EQ(ran_on, runner.id());
}

TEST(MainQueueTest, RunSyncOnTheQueuesOwnThreadIsRefused) {
  MainQueue q;
  Runner runner(q);
  Error inner;
  bool inner_ran = false;
  // The inner RunSync runs on the queue's thread, where owner_ matches, so it returns at once
  // without queuing.
  ASSERT_TRUE(q.RunSync([&] { inner = q.RunSync([&] { inner_ran = true; }); }).ok());
  EXPECT_TRUE(Is(inner, kErrMainQueueOwnThread)) << inner.message();
  // The refused work is not run later either.
  ASSERT_TRUE(q.RunSync([] {}).ok());
  EXPECT_FALSE(inner_ran);
}

TEST(MainQueueTest, StopFailsARunSyncThatIsWaitingAndLaterOnes) {
  MainQueue q;
  Gate gate;
  std::thread driver([&] { q.Run(); });
  q.Post([&] { gate.Wait(); });  // holds the queue so the next item stays queued
  // Zero pending means the gated item has left the deque and holds the queue.
  ASSERT_TRUE(WaitPending(q, 0));

  std::atomic<bool> waited_ran{false};
  auto waiting = std::async(std::launch::async, [&] { return q.RunSync([&] { waited_ran = true; }); });
  // The RunSync item is now queued behind the gated one, so Stop drops it rather than running it.
  ASSERT_TRUE(WaitPending(q, 1));
  q.Stop();
  Error err = waiting.get();
  EXPECT_TRUE(Is(err, kErrMainQueueStopped));
  EXPECT_EQ(err.message(), "main queue stopped");

  gate.Open();
  driver.join();  // Run returns after the item in progress
  EXPECT_FALSE(waited_ran);
  EXPECT_TRUE(Is(q.RunSync([] {}), kErrMainQueueStopped));
  bool posted_ran = false;
  q.Post([&] { posted_ran = true; });
  EXPECT_EQ(q.pending(), 0u);
  // RunPending's loop checks stopped_ and finds the deque empty, so it runs nothing.
  EXPECT_EQ(q.RunPending(), 0u);
  EXPECT_FALSE(posted_ran);
}

// The item has started when Stop comes, so Stop does not mark it dropped. RunItem marks it done
// after it returns, and RunSync reports success.
TEST(MainQueueTest, RunSyncWhoseWorkIsRunningWhenStopComesSucceeds) {
  MainQueue q;
  Gate started, release;
  std::thread driver([&] { q.Run(); });
  auto sync = std::async(std::launch::async, [&] {
    return q.RunSync([&] {
      started.Open();
      release.Wait();
    });
  });
  ASSERT_TRUE(started.Wait());
  q.Stop();
  release.Open();
  EXPECT_TRUE(sync.get().ok());
  driver.join();
}

// No Runner here: RunPending drives the queue on the test thread itself.
TEST(MainQueueTest, RunPendingRunsWhatWasQueuedBeforeTheCallInOrder) {
  MainQueue q;
  std::vector<int> seen;
  q.Post([&] {
    seen.push_back(1);
    q.Post([&] { seen.push_back(3); });  // queued during the call: left for the next one
  });
  q.Post([&] { seen.push_back(2); });
  // Two were queued when the call began; the item posted during the call is left for the next one.
  EXPECT_EQ(q.RunPending(), 2u);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(q.RunPending(), 1u);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueueTest, RunSyncFromInsideRunPendingIsRefused) {
  MainQueue q;
  Error inner;
  // RunPending makes the test thread the owner while the task runs, so the nested RunSync is
  // refused.
  q.Post([&] { inner = q.RunSync([] {}); });
  EXPECT_EQ(q.RunPending(), 1u);
  EXPECT_TRUE(Is(inner, kErrMainQueueOwnThread));
}

TEST(MainQueueTest, OnQueueThreadOnlyWhileDrivingIt) {
  MainQueue q;
  EXPECT_FALSE(q.OnQueueThread());
  bool inside = false;
  q.Post([&] { inside = q.OnQueueThread(); });
  q.RunPending();
  EXPECT_TRUE(inside);
  // RunPending restores the empty owner it found.
  EXPECT_FALSE(q.OnQueueThread());
}

}  // namespace
}  // namespace talvor::base
