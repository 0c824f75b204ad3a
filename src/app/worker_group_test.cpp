/*
 * Tests WorkerGroup with real threads: Drain returning once all workers end, Drain naming the
 * workers still blocked at its deadline, and RequestStop reaching workers started both before and
 * after it. kPatience bounds every final Drain.
 */
#include "app/worker_group.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/chan.h"

namespace talvor::app {
namespace {

constexpr base::Duration kPatience = 10 * base::kSecond;

TEST(WorkerGroupTest, DrainReturnsOnceTheWorkersEnd) {
  WorkerGroup group;
  std::atomic<int> ran{0};
  // A channel of capacity one carries a single token; each worker takes it and passes it on, so
  // the three run one after another.
  base::Chan<base::Empty> go(1);
  for (int i = 0; i < 3; ++i) {
    group.Spawn("w" + std::to_string(i), [&](const base::StopSignal&) {
      go.Recv();
      ++ran;
      go.TrySend({});  // let the next one through
    });
  }
  // All three are counted because they are registered at spawn while still waiting for the token.
  EXPECT_EQ(group.Running(), 3u);
  go.TrySend({});
  EXPECT_TRUE(group.Drain(kPatience).empty());
  EXPECT_EQ(ran.load(), 3);
  EXPECT_EQ(group.Running(), 0u);
}

TEST(WorkerGroupTest, DrainNamesTheWorkersStillRunningAtItsDeadline) {
  WorkerGroup group;
  base::StopSignal release;
  group.Spawn("quick", [](const base::StopSignal&) {});
  group.Spawn("history", [&](const base::StopSignal&) { release.Wait(); });
  group.Spawn("transcription", [&](const base::StopSignal&) { release.Wait(); });
  // "quick" ends at once; the other two wait for `release`, which only the test closes.
  std::vector<std::string> left;
  // The loop repeats until "quick" has finished; the other two cannot finish before release
  // closes.
  do {
    left = group.Drain(10 * base::kMillisecond);
  } while (left.size() > 2);
  EXPECT_EQ(left, (std::vector<std::string>{"history", "transcription"}));
  release.Close();
  EXPECT_TRUE(group.Drain(kPatience).empty());
}

TEST(WorkerGroupTest, StopReachesRunningAndLaterWorkers) {
  WorkerGroup group;
  group.Spawn("early", [](const base::StopSignal& stop) { stop.Wait(); });
  group.RequestStop();
  // This worker starts after RequestStop yet still sees the closed signal, so its Wait returns at
  // once.
  group.Spawn("late", [](const base::StopSignal& stop) { stop.Wait(); });
  EXPECT_TRUE(group.Drain(kPatience).empty());
}

}  // namespace
}  // namespace talvor::app
