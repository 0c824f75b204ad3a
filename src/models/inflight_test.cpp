/*
 * Tests InflightRegistry on private registries. They cover one record per path while a transfer
 * runs, a joiner sharing the result and later fractions, listener calls that never overlap, the
 * failure an abandoned owner leaves, and a single owner among concurrent callers. Atomics, mutexes
 * and condition variables fix when each report lands relative to a join.
 */
#include "models/inflight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace talvor::models {
namespace {

TEST(Inflight, OneRecordPerPathWhileItRuns) {
  InflightRegistry registry;
  EXPECT_EQ(registry.Progress("/m/a.bin"), -1);
  {
    InflightRegistry::Ticket owner = registry.StartOrJoin("/m/a.bin", nullptr);
    EXPECT_TRUE(owner.owner());
    // A new record reads 0 until the first Report, while -1 means there is no record.
    EXPECT_EQ(registry.Progress("/m/a.bin"), 0);
    EXPECT_EQ(registry.Progress("/other/a.bin"), -1);
    owner.Report(0.4);
    EXPECT_EQ(registry.Progress("/m/a.bin"), 0.4);
    owner.Finish({});
    EXPECT_EQ(registry.Progress("/m/a.bin"), -1);
  }
  // A new transfer may start once the last one finished.
  EXPECT_TRUE(registry.StartOrJoin("/m/a.bin", nullptr).owner());
}

TEST(Inflight, JoinerSharesTheResultAndTheRemainingProgress) {
  InflightRegistry registry;
  std::vector<double> owner_seen;
  InflightRegistry::Ticket owner =
      registry.StartOrJoin("/m/a.bin", [&](double f) { owner_seen.push_back(f); });
  // This is reported before the joiner arrives, so the joiner's listener gets 0.2 at once when it
  // joins.
  owner.Report(0.2);

  std::mutex mu;
  std::vector<double> joiner_seen;
  std::atomic<bool> joined{false};
  base::Error joiner_result;
  std::thread joiner([&] {
    InflightRegistry::Ticket t = registry.StartOrJoin("/m/a.bin", [&](double f) {
      std::lock_guard lock(mu);
      joiner_seen.push_back(f);
    });
    EXPECT_FALSE(t.owner());
    // Set only after StartOrJoin returns, so the listener is registered before the owner reports
    // 0.6.
    joined = true;
    joiner_result = t.Wait();
  });
  while (!joined) std::this_thread::yield();

  owner.Report(0.6);
  owner.Report(1.0);
  const base::Error failure = base::NewError("models: server returned 404");
  owner.Finish(failure);
  joiner.join();

  // The joiner gets the very error the owner passed to Finish.
  EXPECT_TRUE(joiner_result.SameAs(failure));
  EXPECT_EQ(owner_seen, (std::vector<double>{0.2, 0.6, 1.0}));
  // The current fraction at once, then the rest.
  EXPECT_EQ(joiner_seen, (std::vector<double>{0.2, 0.6, 1.0}));
}

// The joiner's first call runs on the joiner's thread; a report made meanwhile on the
// transfer's thread must wait for it rather than call the same listener alongside it.
TEST(Inflight, JoinerListenerIsNeverCalledTwiceAtOnce) {
  InflightRegistry registry;
  InflightRegistry::Ticket owner = registry.StartOrJoin("/m/a.bin", nullptr);
  owner.Report(0.2);

  std::mutex mu;
  std::condition_variable cv;
  int active = 0;
  bool overlapped = false;
  bool first_entered = false;
  std::vector<double> seen;
  auto listener = [&](double f) {
    std::unique_lock lock(mu);
    if (active > 0) overlapped = true;
    ++active;
    seen.push_back(f);
    // The first call stays in wait_for, holding mu for up to 300 ms. A Report that did not wait on
    // deliver would enter meanwhile, raise active to 2 and set overlapped.
    if (!first_entered) {
      first_entered = true;
      cv.notify_all();
      // Stay inside the first call for a while: a report that does not wait lands here now.
      cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return active > 1; });
    }
    --active;
  };
  std::thread joiner([&] {
    InflightRegistry::Ticket t = registry.StartOrJoin("/m/a.bin", listener);
    EXPECT_TRUE(t.Wait().ok());
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return first_entered; }));
  }
  // This runs while the first listener call is still waiting, so Report blocks on the record's
  // deliver mutex until that call returns.
  owner.Report(0.6);
  owner.Report(1.0);
  owner.Finish({});
  joiner.join();

  EXPECT_FALSE(overlapped);
  EXPECT_EQ(seen, (std::vector<double>{0.2, 0.6, 1.0}));
}

TEST(Inflight, AbandonedTransferFailsItsJoiners) {
  InflightRegistry registry;
  std::optional<InflightRegistry::Ticket> owner;
  owner.emplace(registry.StartOrJoin("/m/a.bin", nullptr));
  InflightRegistry::Ticket joiner = registry.StartOrJoin("/m/a.bin", nullptr);
  // Destroying the owner without Finish stores the abandon error and removes the record.
  owner.reset();
  EXPECT_FALSE(joiner.Wait().ok());
  EXPECT_EQ(registry.Progress("/m/a.bin"), -1);
}

TEST(Inflight, ConcurrentCallersStartOneTransfer) {
  InflightRegistry registry;
  std::atomic<int> owners{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      InflightRegistry::Ticket t = registry.StartOrJoin("/m/shared.bin", nullptr);
      ready++;
      if (t.owner()) {
        owners++;
        while (ready < 8) std::this_thread::yield();
        for (int p = 1; p <= 10; ++p) t.Report(p / 10.0);
        t.Finish({});
      } else {
        EXPECT_TRUE(t.Wait().ok());
      }
      (void)registry.Progress("/m/shared.bin");
    });
  }
  for (auto& t : threads) t.join();
  // Only one of the eight callers created the record, and it is gone once that owner finished.
  EXPECT_EQ(owners, 1);
  EXPECT_EQ(registry.Progress("/m/shared.bin"), -1);
}

}  // namespace
}  // namespace talvor::models
