/*
 * Tests duration parsing from the environment, the idle check interval, and serverLifecycle's
 * watchers driven by a fake clock and fake timers. LifecycleTest builds each lifecycle with a
 * settable parent PID and a counter in place of the cancel function. Advancing the clock runs due
 * timers, and the tests then read how often the server would have ended, what was logged and how
 * many timers stay armed.
 */
#include "mcp/lifecycle.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_timers.h"
#include "testing/log_capture.h"

namespace talvor::mcp {
namespace {

using base::kHour;
using base::kMillisecond;
using base::kMinute;
using base::kSecond;

// An environment taken from a fixed map; absent names read as "", as ProcessEnv does for unset
// variables.
GetEnv Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(DurationEnvTest, ValuesAndFallbacks) {
  struct Case {
    std::optional<std::string> value;
    base::Duration want;
  };
  const base::Duration fallback = 2 * kHour;
  // Unset, empty and blank values give the fallback, surrounding spaces are trimmed, and zero and
  // negative durations come back unchanged.
  for (const Case& c : {
           Case{std::nullopt, fallback},
           Case{"", fallback},
           Case{"   ", fallback},
           Case{" 10m ", 10 * kMinute},
           Case{"0", base::Duration{}},
           Case{"-5s", -5 * kSecond},
           Case{"1.5h", 90 * kMinute},
           Case{"250ms", 250 * kMillisecond},
           Case{"1\xC2\xB5s", base::kMicrosecond},
       }) {
    testing::LogCapture log;
    std::map<std::string, std::string> vars;
    if (c.value) vars["TALVOR_MCP_IDLE_TIMEOUT"] = *c.value;
    EXPECT_EQ(mcpDurationEnv(kIdleTimeoutEnv, fallback, Env(vars)), c.want)
        << c.value.value_or("<unset>");
    // Only an invalid value logs.
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(DurationEnvTest, InvalidValueLogsAndNamesTheFallback) {
  struct Case {
    std::string_view name;
    std::string value;
    base::Duration fallback;
    std::string line;
  };
  // The line quotes the trimmed value, the parser's message and the fallback in printed form; a
  // bare number without a unit is invalid.
  for (const Case& c : {
           Case{kIdleTimeoutEnv, "soon", kDefaultIdleTimeout,
                R"(mcp: invalid TALVOR_MCP_IDLE_TIMEOUT="soon": time: invalid duration "soon"; )"
                "using 2h0m0s"},
           Case{kKeepAliveEnv, " x ", kDefaultKeepAlive,
                R"(mcp: invalid TALVOR_MCP_KEEPALIVE="x": time: invalid duration "x"; using 5m0s)"},
           Case{kParentWatchEnv, "x", kDefaultParentWatch,
                R"(mcp: invalid TALVOR_MCP_PARENT_WATCH_INTERVAL="x": time: invalid duration )"
                R"("x"; using 30s)"},
           Case{kIdleTimeoutEnv, "10", kDefaultIdleTimeout,
                R"(mcp: invalid TALVOR_MCP_IDLE_TIMEOUT="10": time: missing unit in duration )"
                R"("10"; using 2h0m0s)"},
       }) {
    testing::LogCapture log;
    EXPECT_EQ(mcpDurationEnv(c.name, c.fallback, Env({{std::string(c.name), c.value}})),
              c.fallback);
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
  }
}

TEST(IdleCheckIntervalTest, QuarterWithinBounds) {
  struct Case {
    base::Duration timeout, want;
  };
  // Each want is the timeout over four clamped to 15s..5m: 61s/4 = 15.25s is just above the floor,
  // 60s/4 = 15s sits on it, and 20m/4 = 5m sits on the ceiling.
  for (const Case& c : {Case{40 * kSecond, 15 * kSecond}, Case{8 * kMinute, 2 * kMinute},
                        Case{2 * kHour, 5 * kMinute}, Case{kSecond, 15 * kSecond},
                        Case{60 * kSecond, 15 * kSecond}, Case{61 * kSecond, 15250 * kMillisecond},
                        Case{20 * kMinute, 5 * kMinute}}) {
    EXPECT_EQ(IdleCheckInterval(c.timeout), c.want) << base::DurationString(c.timeout);
  }
}

class LifecycleTest : public ::testing::Test {
 protected:
  std::unique_ptr<serverLifecycle> Make(std::map<std::string, std::string> vars, int start_ppid) {
    ppid_ = start_ppid;
    LifecycleOptions o;
    o.clock = &clock_;
    o.timers = &timers_;
    // The parent PID is read through ppid_, so a test can change it after construction to make the
    // parent appear gone.
    o.parent_pid = [this] { return ppid_.load(); };
    o.getenv = Env(std::move(vars));
    // cancels_ counts calls of the cancel function, standing in for ending a server.
    return newServerLifecycle([this] { ++cancels_; }, std::move(o));
  }

  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  std::atomic<int> ppid_{0};
  std::atomic<int> cancels_{0};
};

TEST_F(LifecycleTest, IdleWatcherFiresAtTheLimitWithTheIdleTimeInWholeSeconds) {
  testing::LogCapture log;
  // Parent watching is off, so only the idle watcher's timers are armed.
  auto lc = Make({{"TALVOR_MCP_PARENT_WATCH_INTERVAL", "0"}}, 4321);
  EXPECT_EQ(lc->idleTimeout(), 2 * kHour);
  EXPECT_EQ(lc->lastActivity(), clock_.Now());
  // Activity was stamped at construction, so these 15.4s count toward idleness even before
  // start().
  clock_.Advance(15 * kSecond + 400 * kMillisecond);  // idle before the watcher starts
  lc->start();
  // Checks every 5 minutes: the 24th sees 2h0m15.4s of silence.
  clock_.Advance(115 * kMinute);
  // After 23 checks the silence is 1h55m15.4s, still under the 2h limit.
  EXPECT_EQ(cancels_.load(), 0);
  clock_.Advance(5 * kMinute);
  EXPECT_EQ(cancels_.load(), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "mcp: idle timeout reached after 2h0m15s without inbound activity; "
                             "shutting down"});
  // After firing nothing is re-armed, so no timer is pending and the cancel count stays at one.
  clock_.Advance(kHour);
  EXPECT_EQ(cancels_.load(), 1);
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(LifecycleTest, InboundMessagesAreActivity) {
  auto lc = Make({{"TALVOR_MCP_IDLE_TIMEOUT", "1m"}, {"TALVOR_MCP_PARENT_WATCH_INTERVAL", "0"}},
                 4321);
  const Middleware m = lc->activityMiddleware();
  lc->start();
  for (int i = 0; i < 10; ++i) {
    clock_.Advance(45 * kSecond);
    m.inbound("tools/list");
  }
  EXPECT_EQ(cancels_.load(), 0);
  // The 1m limit gives 15s checks; 45s plus 15s after the last real message reaches exactly 1m on
  // a check.
  clock_.Advance(45 * kSecond);
  m.inbound("");  // no method: not activity
  clock_.Advance(15 * kSecond);
  EXPECT_EQ(cancels_.load(), 1);
}

TEST_F(LifecycleTest, RunningCallHoldsTheIdleWatcherOffAndCountsFromItsEnd) {
  auto lc = Make({{"TALVOR_MCP_IDLE_TIMEOUT", "1m"}, {"TALVOR_MCP_PARENT_WATCH_INTERVAL", "0"}},
                 4321);
  const Middleware m = lc->activityMiddleware();
  lc->start();
  m.call_started();
  // Ten minutes with a call in flight: every check is skipped and nothing is cancelled.
  clock_.Advance(10 * kMinute);
  EXPECT_EQ(cancels_.load(), 0);
  const base::Time ended = clock_.Now();
  m.call_finished();
  // call_finished stamps its own end time as the last activity.
  EXPECT_EQ(lc->lastActivity(), ended);
  clock_.Advance(45 * kSecond);
  EXPECT_EQ(cancels_.load(), 0);
  clock_.Advance(15 * kSecond);
  // Counting from the call's end, the limit is reached at 1m.
  EXPECT_EQ(cancels_.load(), 1);
}

TEST_F(LifecycleTest, IdleWatcherIsOffAtZeroAndBelow) {
  for (std::string value : {"0", "-1h"}) {
    auto lc = Make({{"TALVOR_MCP_IDLE_TIMEOUT", value}, {"TALVOR_MCP_PARENT_WATCH_INTERVAL", "0"}},
                   4321);
    // An unchanged count shows that start() armed no timer.
    const uint64_t armed = timers_.Armed();
    lc->start();
    EXPECT_EQ(timers_.Armed(), armed) << value;
    clock_.Advance(100 * kHour);
    EXPECT_EQ(cancels_.load(), 0) << value;
  }
}

TEST_F(LifecycleTest, ParentWatcherFiresWhenTheParentChanges) {
  struct Case {
    int now;
    std::string line;  // "" when it stays quiet
  };
  // 0, 1 and any other PID all count as a change; only the recorded parent stays quiet.
  for (const Case& c :
       {Case{4321, ""},
        Case{1, "mcp: parent process 4321 is gone (current ppid=1); shutting down"},
        Case{0, "mcp: parent process 4321 is gone (current ppid=0); shutting down"},
        Case{777, "mcp: parent process 4321 is gone (current ppid=777); shutting down"}}) {
    cancels_ = 0;
    testing::LogCapture log;
    auto lc = Make({{"TALVOR_MCP_IDLE_TIMEOUT", "0"},
                    {"TALVOR_MCP_PARENT_WATCH_INTERVAL", "200ms"}},
                   4321);
    EXPECT_EQ(lc->parentPID(), 4321);
    lc->start();
    clock_.Advance(kSecond);  // five quiet checks
    EXPECT_EQ(cancels_.load(), 0);
    ppid_ = c.now;
    // The change is noticed only at the next 200ms check, not at once.
    clock_.Advance(199 * kMillisecond);
    EXPECT_EQ(cancels_.load(), 0);
    clock_.Advance(kMillisecond);
    EXPECT_EQ(cancels_.load(), c.line.empty() ? 0 : 1) << c.now;
    EXPECT_EQ(log.lines(),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    // Stops the quiet case's watcher before the next case builds a new lifecycle on the same
    // timers.
    lc->stop();
  }
}

TEST_F(LifecycleTest, ParentWatcherNeverStartsBelowTwoOrAtZeroInterval) {
  struct Case {
    int start_ppid;
    std::string interval;
  };
  // Start PIDs 0 and 1, and intervals of 0 or below, leave the parent watcher off, so the later
  // change of ppid_ cancels nothing.
  for (const Case& c : {Case{1, "200ms"}, Case{0, "200ms"}, Case{4321, "0"}, Case{4321, "-1s"}}) {
    auto lc = Make({{"TALVOR_MCP_IDLE_TIMEOUT", "0"},
                    {"TALVOR_MCP_PARENT_WATCH_INTERVAL", c.interval}},
                   c.start_ppid);
    const uint64_t armed = timers_.Armed();
    lc->start();
    EXPECT_EQ(timers_.Armed(), armed) << c.start_ppid << " " << c.interval;
    ppid_ = 99;
    clock_.Advance(kMinute);
    EXPECT_EQ(cancels_.load(), 0);
  }
}

TEST_F(LifecycleTest, StopEndsBothWatchersQuietly) {
  auto lc = Make({{"TALVOR_MCP_IDLE_TIMEOUT", "1m"}, {"TALVOR_MCP_PARENT_WATCH_INTERVAL", "1s"}},
                 4321);
  lc->start();
  // One idle timer and one parent timer are armed.
  EXPECT_EQ(timers_.Pending(), 2u);
  lc->stop();
  ppid_ = 1;
  clock_.Advance(kHour);
  // After stop neither watcher fires, although both conditions now hold, and no timer is left
  // pending.
  EXPECT_EQ(cancels_.load(), 0);
  EXPECT_EQ(timers_.Pending(), 0u);
}

}  // namespace
}  // namespace talvor::mcp
