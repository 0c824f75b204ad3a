/*
 * Tests the hold monitors against a fake key tap and fake timers. Each check changes the tap's
 * flags or keys, advances the fake clock by one poll interval so the poller's ticker fires, then
 * receives the event that poll sent. The poller runs only when the clock is advanced, so every
 * change lands before a known poll. The tests cover combination matching, states already held at
 * start, key-down coalescing, blocking by other modifiers, failed starts, and closing from several
 * threads.
 */
#include "hotkey/monitor.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "testing/fake_timers.h"
#include "config/keynames.h"
#include "hotkey/flags.h"
#include "hotkey/test_util.h"
#include "testing/fake_key_tap.h"

namespace talvor::hotkey {
namespace {

using State = ModifierHoldState;
constexpr uint16_t kKeyK = 40;
constexpr uint16_t kKeyJ = 38;
constexpr uint64_t kCmdShift = kFlagCmd | kFlagShift;
const std::vector<uint32_t> kCmdShiftMods = {config::kCmdKey, config::kShiftKey};

class MonitorTest : public ::testing::Test {
 protected:
  // The monitor's ticker is built from timers_, which runs on clock_, so no poll happens until
  // Tick is called.
  MonitorEnv Env() { return MonitorEnv{&tap_, &timers_, kTapStartTimeout}; }
  // Moves the clock by one poll interval, which is enough for one poller tick.
  void Tick() { clock_.Advance(kPollInterval); }

  std::unique_ptr<ComboHoldMonitor> Combo() {
    auto m = NewComboHoldMonitor(kCmdShiftMods, kKeyK, Env());
    // On failure the expectation logs the factory's message, and nullptr is returned so the
    // caller's ASSERT_NE ends the test.
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? std::move(*m) : nullptr;
  }
  std::unique_ptr<ModifierHoldMonitor> Modifier(const char* name) {
    auto m = NewModifierHoldMonitor(name, Env());
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? std::move(*m) : nullptr;
  }

  // Changes the keyboard, lets one poll pass and returns the state event it gave.
  State After(HoldMonitor& m, const std::function<void()>& change) {
    change();
    Tick();
    // The poll runs on the poller thread after Tick returns, hence the wait of up to kPatience. A
    // missing event fails the expectation and yields State{false, false}.
    auto got = m.StateEvents().RecvFor(kPatience);
    EXPECT_TRUE(got.has_value()) << "no state event";
    return got.value_or(State{});
  }

  // timers_ is constructed from clock_, so clock_ must be declared first.
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  testing::FakeKeyTap tap_;
};

TEST_F(MonitorTest, ComboDownOnlyWithExactlyItsModifiers) {
  auto m = Combo();
  ASSERT_NE(m, nullptr);
  // Both changes land before the same poll, so only the final {true, false} is sent.
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift); tap_.Press(kKeyK); }), (State{true, false}));
  // Adding option makes the masked flags differ from exactly cmd+shift, so down drops while K is
  // still held.
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift | kFlagOption); }), (State{false, false}));
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift); }), (State{true, false}));
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift | kFlagFn); }), (State{false, false}));
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift); }), (State{true, false}));
  EXPECT_EQ(After(*m, [&] { tap_.Release(kKeyK); }), (State{false, false}));
  // Every state event was already taken by After, so after Close the queue is closed and empty and
  // Recv gives nullopt.
  m->Close();
  EXPECT_EQ(m->StateEvents().Recv(), std::nullopt);
}

TEST_F(MonitorTest, KeyHeldFirstGivesDownAtTheFlagsChange) {
  auto m = Combo();
  ASSERT_NE(m, nullptr);
  // K alone, and then K with shift, leave down false. That matches the last value seen at start,
  // so these polls send nothing.
  tap_.Press(kKeyK);
  Tick();
  tap_.SetFlags(kFlagShift);
  Tick();
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift); }), (State{true, false}));
  // The release is the next event: nothing came for K alone or K with shift.
  EXPECT_EQ(After(*m, [&] { tap_.Release(kKeyK); }), (State{false, false}));
}

TEST_F(MonitorTest, HeldAtStartGivesNoEventUntilItChanges) {
  // The combination goes down while the tap starts, before the poller's first read.
  tap_.DuringNextStart([&] {
    tap_.SetFlags(kCmdShift);
    tap_.Press(kKeyK);
  });
  auto combo = Combo();
  ASSERT_NE(combo, nullptr);
  Tick();
  Tick();
  // The first event is the release: the held combination itself gave none.
  EXPECT_EQ(After(*combo, [&] { tap_.Release(kKeyK); }), (State{false, false}));

  // The flags are set before the option monitor starts, so its seeded flags make the first read
  // {true, false} and no event follows it.
  tap_.SetFlags(kFlagOption);
  auto option = Modifier("option");
  ASSERT_NE(option, nullptr);
  Tick();
  Tick();
  EXPECT_EQ(After(*option, [&] { tap_.SetFlags(0); }), (State{false, false}));
}

TEST_F(MonitorTest, ForeignRepeatsGiveOneKeydownEventPerPoll) {
  auto m = Combo();
  ASSERT_NE(m, nullptr);
  // Five presses of J move the foreign count by five, but Poll sends one key-down event for each
  // poll in which the count changed.
  for (int i = 0; i < 5; ++i) tap_.Press(kKeyJ);
  Tick();
  EXPECT_TRUE(m->KeydownEvents().RecvFor(kPatience).has_value());
  // A later poll with no new key-down sends none; the state event marks that poll's end.
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kCmdShift); tap_.Press(kKeyK); }), (State{true, false}));
  EXPECT_EQ(m->KeydownEvents().Len(), 0u);
  tap_.Press(kKeyJ);
  Tick();
  EXPECT_TRUE(m->KeydownEvents().RecvFor(kPatience).has_value());
}

TEST_F(MonitorTest, ModifierBlockedByAnotherModifier) {
  auto m = Modifier("option");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->modifier(), "option");
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kFlagOption | kFlagShift); }), (State{true, true}));
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kFlagOption); }), (State{true, false}));
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(0); }), (State{false, false}));
  // blocked is computed apart from down, so shift alone gives {false, true}.
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kFlagShift); }), (State{false, true}));
}

TEST_F(MonitorTest, FnBlockedByEachOtherModifier) {
  auto m = Modifier("fn");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kFlagFn); }), (State{true, false}));
  // Each blocking step is followed by a return to fn alone, so every After sees a change and gets
  // its own event.
  for (uint64_t other : {kFlagShift, kFlagCtrl, kFlagOption, kFlagCmd}) {
    EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kFlagFn | other); }), (State{true, true})) << other;
    EXPECT_EQ(After(*m, [&] { tap_.SetFlags(kFlagFn); }), (State{true, false})) << other;
  }
}

TEST_F(MonitorTest, ModifierMonitorCountsEveryKeyAndKeepsCountingAfterADisable) {
  auto m = Modifier("option");
  ASSERT_NE(m, nullptr);
  // The modifier monitor counts any key-down, K included.
  tap_.Press(kKeyK);
  Tick();
  EXPECT_TRUE(m->KeydownEvents().RecvFor(kPatience).has_value());
  // The tap callback enables the session again, which the count of one enable shows, and key-downs
  // keep being counted.
  tap_.Disable();
  EXPECT_EQ(tap_.enables(), 1);
  tap_.Press(kKeyK);
  Tick();
  EXPECT_TRUE(m->KeydownEvents().RecvFor(kPatience).has_value());
}

TEST_F(MonitorTest, BadNamesAndModifiersFailBeforeAnyTapStarts) {
  auto alt = NewModifierHoldMonitor("alt", Env());
  ASSERT_FALSE(alt.ok());
  EXPECT_EQ(alt.error().message(), "unsupported modifier hotkey \"alt\"");
  // This bit is rejected by the flag check, and the message shows it in decimal.
  auto combo = NewComboHoldMonitor({config::kCmdKey, 0x400}, kKeyK, Env());
  ASSERT_FALSE(combo.ok());
  EXPECT_EQ(combo.error().message(), "unsupported combo modifier 1024");
  // Both name checks run before any tap start and before the ticker is armed, so nothing is
  // started or armed.
  EXPECT_EQ(tap_.starts(), 0);
  EXPECT_EQ(timers_.Armed(), 0u);
}

TEST_F(MonitorTest, TapsThatDoNotStart) {
  for (auto fault : {testing::FakeKeyTap::StartFault::kNoThread,
                     testing::FakeKeyTap::StartFault::kNoTap,
                     testing::FakeKeyTap::StartFault::kStall}) {
    MonitorEnv env = Env();
    // A short timeout lets the kStall case give up after 20 ms rather than kTapStartTimeout.
    env.start_timeout = 20 * base::kMillisecond;
    // A fault covers one start only, so it is set again before each call.
    tap_.FailNextStart(fault);
    auto combo = NewComboHoldMonitor(kCmdShiftMods, kKeyK, env);
    ASSERT_FALSE(combo.ok());
    EXPECT_EQ(combo.error().message(), "unable to start global key monitor for held combo");
    tap_.FailNextStart(fault);
    auto mod = NewModifierHoldMonitor("fn", env);
    ASSERT_FALSE(mod.ok());
    EXPECT_EQ(mod.error().message(), "unable to start global key monitor for push-to-talk");
  }
  // StartRecord stops every session that did not get ready, so no tap is left running.
  EXPECT_EQ(tap_.running(), 0);
}

TEST_F(MonitorTest, CloseTwiceAndFromSeveralThreads) {
  auto m = Modifier("cmd");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(tap_.running(), 1);
  // Two concurrent Close calls and then a third: call_once runs the body once, and the other calls
  // wait and return.
  std::thread other([&] { m->Close(); });
  m->Close();
  other.join();
  m->Close();
  EXPECT_EQ(tap_.running(), 0);
  EXPECT_TRUE(m->StateEvents().Closed());
  EXPECT_TRUE(m->KeydownEvents().Closed());
  // The poller stops its ticker before closing done_, so no timer is left pending.
  EXPECT_EQ(timers_.Pending(), 0u);  // the ticker is stopped too
}

}  // namespace
}  // namespace talvor::hotkey
