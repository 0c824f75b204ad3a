/*
 * Drives HotkeyCaptureGate with a fake clock and fake timers, recording each value the gate passes
 * to a runtime callback. The cases check that only changes of the suspended flag get through, that
 * the idle wait restarts on every start and ends a suspension by itself, that the resume reaches
 * the callback that suspended, and that a start without a callback arms nothing. Advancing the
 * fake clock is what fires the gate's timers, so each expiry happens at a moment the test chooses.
 */
#include "ui/hotkey_capture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/fake_timers.h"

namespace talvor::ui {
namespace {

class HotkeyCaptureGateTest : public ::testing::Test {
 protected:
  // Each call returns a fresh callback that writes to the same record, guarded by mu_ so the
  // record holds up whichever thread the gate calls it on.
  std::function<void(bool)> Recorder() {
    return [this](bool on) {
      std::lock_guard g(mu_);
      calls_.push_back(on);
    };
  }
  std::vector<bool> calls() {
    std::lock_guard g(mu_);
    return calls_;
  }

  testing::FakeClock clock_;
  testing::FakeTimers timers_{clock_};
  std::mutex mu_;
  std::vector<bool> calls_;
};

TEST_F(HotkeyCaptureGateTest, OnlyChangesOfTheFlagReachTheRuntime) {
  struct Case {
    std::string name;
    std::vector<bool> steps;
    std::vector<bool> want;
  };
  for (const Case& c : std::vector<Case>{
           {"start start end", {true, true, false}, {true, false}},
           {"end alone", {false}, {}},
           {"end end after a start", {true, false, false}, {true, false}},
           {"two captures", {true, false, true, false}, {true, false, true, false}},
       }) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard g(mu_);
      calls_.clear();
    }
    // A fresh gate for each case, so each case starts unsuspended and with no idle timer from an
    // earlier case.
    HotkeyCaptureGate gate(timers_);
    for (bool step : c.steps) gate.Set(step, Recorder());
    EXPECT_EQ(calls(), c.want);
  }
}

TEST_F(HotkeyCaptureGateTest, ASuspensionEndsThirtySecondsAfterTheLastStart) {
  HotkeyCaptureGate gate(timers_);
  gate.Set(true, Recorder());
  clock_.Advance(20 * base::kSecond);
  gate.Set(true, Recorder());  // still capturing: the wait starts again
  clock_.Advance(20 * base::kSecond);
  EXPECT_EQ(calls(), (std::vector<bool>{true}));
  // This is 40 seconds after the first start but 30 after the second: the second start stopped the
  // first timer and moved the generation on, so only the second timer resumes.
  clock_.Advance(10 * base::kSecond);
  EXPECT_EQ(calls(), (std::vector<bool>{true, false}));
  // The page's late end finds nothing to resume.
  gate.Set(false, Recorder());
  EXPECT_EQ(calls(), (std::vector<bool>{true, false}));
}

TEST_F(HotkeyCaptureGateTest, TheResumeGoesToTheCallbackThatSuspended) {
  std::vector<std::string> calls;
  HotkeyCaptureGate gate(timers_);
  gate.Set(true, [&](bool on) { calls.push_back(std::string("first ") + (on ? "on" : "off")); });
  gate.Set(true, [&](bool on) { calls.push_back(std::string("second ") + (on ? "on" : "off")); });
  // End stops the idle timer and moves the generation on, so the later 60-second advance finds
  // nothing to fire.
  gate.End();
  clock_.Advance(60 * base::kSecond);
  EXPECT_EQ(calls, (std::vector<std::string>{"first on", "first off"}));
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(HotkeyCaptureGateTest, NoCallbackMeansNoSuspension) {
  HotkeyCaptureGate gate(timers_);
  // Set returns before arming the idle timer when there is no callback to suspend with, so the
  // later end finds no suspension to resume.
  gate.Set(true, nullptr);
  EXPECT_EQ(timers_.Pending(), 0u);
  gate.Set(false, Recorder());
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace talvor::ui
