/*
 * Checks that CaptureFlag turns page reports, timer expiry and Release into balanced
 * suspend/resume calls, driving the 30 s release with a fake clock.
 */
#include "localapi/capture_flag.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/fake_timers.h"

namespace talvor::localapi {
namespace {

struct CaptureFixture {
  CaptureFlag::CaptureFunc Fn() {
    return [this](bool on) {
      std::lock_guard lock(mu);
      calls.push_back(on ? "suspend" : "resume");
      // depth counts outstanding suspensions; dropping below zero would mean a resume without its
      // suspension, which the concurrent test asserts never happens.
      depth += on ? 1 : -1;
      if (depth < 0) negative = true;
    };
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu);
    return calls;
  }
  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers timers{clock};
  std::mutex mu;
  std::vector<std::string> calls;
  int depth = 0;
  bool negative = false;
};

TEST(CaptureFlagTest, OneSuspensionPerFlag) {
  struct Case {
    std::string name;
    std::vector<bool> reports;
    std::vector<std::string> want;
  };
  // Repeated reports of one state are absorbed: a second true does not suspend again and a second
  // false finds nothing to resume.
  const std::vector<Case> cases = {
      {"true, true, false", {true, true, false}, {"suspend", "resume"}},
      {"false alone", {false}, {}},
      {"true, false, false", {true, false, false}, {"suspend", "resume"}},
      {"true, false, true", {true, false, true}, {"suspend", "resume", "suspend"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureFixture f;
    CaptureFlag flag(f.timers);
    for (bool r : c.reports) flag.Set(r, f.Fn());
    EXPECT_EQ(f.Calls(), c.want);
  }
}

TEST(CaptureFlagTest, ReleasedThirtySecondsAfterTheLastActive) {
  CaptureFixture f;
  CaptureFlag flag(f.timers);
  flag.Set(true, f.Fn());
  f.clock.Advance(20 * base::kSecond);
  f.timers.WaitIdle();
  // Timeline: suspend at 0 s and renew at 20 s, so the release moves from 30 s to 50 s; nothing
  // fires at 40 s and the resume comes at 50 s.
  flag.Set(true, f.Fn());  // renews the 30 s
  f.clock.Advance(20 * base::kSecond);
  f.timers.WaitIdle();
  EXPECT_EQ(f.Calls(), std::vector<std::string>{"suspend"});
  f.clock.Advance(10 * base::kSecond);
  f.timers.WaitIdle();
  EXPECT_EQ(f.Calls(), (std::vector<std::string>{"suspend", "resume"}));
  EXPECT_FALSE(flag.active());
  // The page's late "false" finds nothing to resume.
  flag.Set(false, f.Fn());
  EXPECT_EQ(f.Calls().size(), 2u);
}

TEST(CaptureFlagTest, ReleaseAtStopAndNoFunction) {
  CaptureFixture f;
  CaptureFlag flag(f.timers);
  // A report without a function returns before touching the state, so the flag stays off and no
  // timer starts.
  flag.Set(true, nullptr);
  EXPECT_FALSE(flag.active());
  flag.Set(true, f.Fn());
  flag.Release();
  // The second Release finds the flag off and calls nothing; the later 60 s advance shows the
  // timer was stopped as well.
  flag.Release();
  EXPECT_EQ(f.Calls(), (std::vector<std::string>{"suspend", "resume"}));
  f.clock.Advance(60 * base::kSecond);
  f.timers.WaitIdle();
  EXPECT_EQ(f.Calls().size(), 2u);
}

TEST(CaptureFlagTest, ConcurrentReportsNeverResumeMoreThanSuspended) {
  CaptureFixture f;
  {
    CaptureFlag flag(f.timers);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // Threads alternate true and false in different phases while the ticker expires timers, so
        // reports and timed releases interleave freely.
        for (int i = 0; i < 200; ++i) flag.Set((i + t) % 2 == 0, f.Fn());
      });
    }
    std::thread ticker([&] {
      for (int i = 0; i < 20; ++i) f.clock.Advance(31 * base::kSecond);
    });
    for (auto& th : threads) th.join();
    ticker.join();
    f.timers.WaitIdle();
    flag.Release();
  }
  EXPECT_FALSE(f.negative);
  EXPECT_EQ(f.depth, 0);
}

}  // namespace
}  // namespace talvor::localapi
