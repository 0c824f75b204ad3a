#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace talvor::testing {
namespace {

// The clock types and constants under test read as base code does.
using namespace base;  // NOLINT(google-build-using-namespace)

TEST(FakeClock, StandsStillUntilMoved) {
  FakeClock clock;
  EXPECT_EQ(clock.Now().Format(kRFC3339), "2026-03-01T09:15:00Z");
  EXPECT_EQ(clock.Now(), clock.Now());
  clock.Advance(90 * kSecond);
  EXPECT_EQ(clock.Now().Format(kRFC3339), "2026-03-01T09:16:30Z");
  clock.Advance(-kHour);
  EXPECT_EQ(clock.Now().Format(kRFC3339), "2026-03-01T08:16:30Z");
  clock.Set(Unix(0, 0).UTC());
  EXPECT_EQ(clock.Now().Unix(), 0);

  const Clock& as_clock = clock;  // usable wherever a Clock is taken
  EXPECT_EQ(as_clock.Now().Unix(), 0);
}

TEST(FakeClock, ListenersHearEveryChangeInOrder) {
  FakeClock clock(Unix(100, 0).UTC());
  std::vector<int64_t> heard;
  const auto id = clock.AddListener([&](Time now) { heard.push_back(now.Unix()); });
  // A listener may read the clock: no lock is held while it runs.
  int64_t read_back = 0;
  const auto reader = clock.AddListener([&](Time) { read_back = clock.Now().Unix(); });
  clock.Advance(kSecond);
  clock.Set(Unix(50, 0));
  clock.RemoveListener(id);
  clock.Advance(kSecond);
  EXPECT_EQ(heard, (std::vector<int64_t>{101, 50}));
  EXPECT_EQ(read_back, 51);
  clock.RemoveListener(reader);
}

TEST(FakeClock, ConcurrentUseIsSafe) {
  FakeClock clock(Unix(0, 0).UTC());
  std::atomic<int> calls{0};
  std::atomic<int64_t> last_seen{0};
  std::atomic<bool> ordered{true};
  clock.AddListener([&](Time now) {
    // Announcements are serialised, so each one sees a later time than the one before.
    if (now.UnixNano() <= last_seen.exchange(now.UnixNano())) ordered = false;
    calls.fetch_add(1);
  });
  constexpr int kThreads = 4;
  constexpr int kSteps = 500;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < kSteps; ++j) {
        clock.Advance(kMillisecond);
        (void)clock.Now();
      }
    });
  }
  threads.emplace_back([&] {
    for (int j = 0; j < kSteps; ++j) clock.RemoveListener(clock.AddListener([](Time) {}));
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(clock.Now().Sub(Unix(0, 0)), kThreads * kSteps * kMillisecond);
  EXPECT_EQ(calls.load(), kThreads * kSteps);
  EXPECT_TRUE(ordered.load());
}

}  // namespace
}  // namespace talvor::testing
