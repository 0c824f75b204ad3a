#include "hotkey/hold.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/clock.h"
#include "testing/fake_timers.h"
#include "hotkey/flags.h"
#include "hotkey/test_util.h"
#include "testing/fake_key_tap.h"

namespace talvor::hotkey {
namespace {

using base::kMillisecond;
using P = HoldPhase;
using I = HoldInput;
using S = HoldSend;

TEST(HoldTransitionTest, EveryRow) {
  struct Row {
    P phase;
    I input;
    HoldStep step;
  };
  const Row rows[] = {
      {P::kIdle, I::kHeld, {P::kPending, S::kNothing}},
      {P::kIdle, I::kHeldBlocked, {P::kIdle, S::kNothing}},
      {P::kIdle, I::kRelease, {P::kIdle, S::kNothing}},
      {P::kIdle, I::kKeydown, {P::kIdle, S::kNothing}},
      {P::kIdle, I::kCancel, {P::kIdle, S::kNothing}},
      {P::kIdle, I::kTimerExpired, {P::kIdle, S::kNothing}},
      {P::kPending, I::kHeld, {P::kPending, S::kNothing}},
      {P::kPending, I::kHeldBlocked, {P::kSpoiled, S::kNothing}},
      {P::kPending, I::kRelease, {P::kIdle, S::kNothing}},
      {P::kPending, I::kKeydown, {P::kSpoiled, S::kNothing}},
      {P::kPending, I::kCancel, {P::kSpoiled, S::kNothing}},
      {P::kPending, I::kTimerExpired, {P::kActive, S::kStart}},
      {P::kSpoiled, I::kHeld, {P::kSpoiled, S::kNothing}},
      {P::kSpoiled, I::kHeldBlocked, {P::kSpoiled, S::kNothing}},
      {P::kSpoiled, I::kRelease, {P::kIdle, S::kNothing}},
      {P::kSpoiled, I::kKeydown, {P::kSpoiled, S::kNothing}},
      {P::kSpoiled, I::kCancel, {P::kSpoiled, S::kNothing}},
      {P::kSpoiled, I::kTimerExpired, {P::kSpoiled, S::kNothing}},
      {P::kActive, I::kHeld, {P::kActive, S::kNothing}},
      {P::kActive, I::kHeldBlocked, {P::kActive, S::kNothing}},
      {P::kActive, I::kRelease, {P::kIdle, S::kStop}},
      {P::kActive, I::kKeydown, {P::kActive, S::kNothing}},
      {P::kActive, I::kCancel, {P::kActive, S::kNothing}},
      {P::kActive, I::kTimerExpired, {P::kActive, S::kNothing}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(HoldTransition(r.phase, r.input), r.step)
        << "phase " << static_cast<int>(r.phase) << " input " << static_cast<int>(r.input);
  }
}

TEST(HoldTransitionTest, StateEventsAsInputs) {
  EXPECT_EQ(HoldInputOf({true, false}), I::kHeld);
  EXPECT_EQ(HoldInputOf({true, true}), I::kHeldBlocked);
  EXPECT_EQ(HoldInputOf({false, false}), I::kRelease);
  EXPECT_EQ(HoldInputOf({false, true}), I::kRelease);  // a release whatever blocked says
}

struct Kind {
  const char* name;
  bool push_to_talk;
  Action start;
  Action stop;
};
const Kind kQuickKind{"quick capture", false, ActionQuickCaptureStart, ActionQuickCaptureStop};
const Kind kPushKind{"push-to-talk", true, ActionPushToTalkStart, ActionPushToTalkStop};

// A forwarder fed by hand, on the fake clock.
class Forwarder {
 public:
  Forwarder(const Kind& kind, base::TimerFactory& timers, size_t action_slots = 8)
      : actions_(action_slots) {
    HoldForwarderInputs in;
    in.actions = actions_;
    in.states = states_;
    in.keydowns = keydowns_;
    in.cancels = cancels_;
    in.stop = stop_;
    in.timers = &timers;
    worker_ = kind.push_to_talk ? StartPushToTalkForwarder(in) : StartQuickCaptureForwarder(in);
  }
  ~Forwarder() { End(); }

  void End() {
    stop_.Close();
    if (worker_.joinable()) worker_.join();
  }
  // Each returns once the worker has taken the input.
  void State(bool down, bool blocked = false) { Feed(states_, ModifierHoldState{down, blocked}); }
  void Keydown() { Feed(keydowns_, base::Empty{}); }
  void Cancel() { Feed(cancels_, base::Empty{}); }

  std::optional<Action> Next() { return actions_.RecvFor(kPatience); }
  const base::Chan<Action>& actions() { return actions_; }
  base::Chan<ModifierHoldState>& states() { return states_; }
  base::Chan<base::Empty>& keydowns() { return keydowns_; }
  std::thread& worker() { return worker_; }

 private:
  template <class T>
  static void Feed(const base::Chan<T>& ch, T v) {
    ASSERT_TRUE(ch.TrySend(v));
    ASSERT_TRUE(Eventually([&] { return ch.Len() == 0; }));
  }

  base::Chan<Action> actions_;
  base::Chan<ModifierHoldState> states_{8};
  base::Chan<base::Empty> keydowns_{8};
  base::Chan<base::Empty> cancels_{1};
  base::StopSignal stop_;
  std::thread worker_;
};

class HoldForwarderTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Presses the bound key and waits until the worker has armed a hold timer.
  void Press(Forwarder& f) {
    const uint64_t armed = timers_.Armed();
    f.State(true);
    ASSERT_TRUE(timers_.WaitArmed(armed + 1, kPatience));
  }
  // Waits until the worker has stopped its hold timer.
  void WaitTimerStopped() {
    ASSERT_TRUE(Eventually([&] { return timers_.Pending() == 0; }));
  }
  // A full hold and release that must give exactly the start and the stop code next: the
  // check that nothing else was sent before it.
  void ExpectCleanHold(Forwarder& f) {
    const uint64_t armed = timers_.Armed();
    Press(f);
    clock_.Advance(kHoldThreshold);
    EXPECT_EQ(f.Next(), GetParam().start);
    f.State(false);
    EXPECT_EQ(f.Next(), GetParam().stop);
    EXPECT_EQ(timers_.Armed(), armed + 1);
  }

  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
};

TEST_P(HoldForwarderTest, HoldOfTheThresholdStartsAndReleaseStops) {
  Forwarder f(GetParam(), timers_);
  Press(f);
  clock_.Advance(179 * kMillisecond);
  EXPECT_EQ(timers_.Pending(), 1u);
  EXPECT_EQ(f.actions().Len(), 0u);
  clock_.Advance(kMillisecond);
  EXPECT_EQ(f.Next(), GetParam().start);
  f.State(true, true);  // other modifiers once active change nothing
  f.Keydown();
  f.State(false);
  EXPECT_EQ(f.Next(), GetParam().stop);
  EXPECT_EQ(f.actions().Len(), 0u);
}

TEST_P(HoldForwarderTest, ShortPressSendsNothing) {
  Forwarder f(GetParam(), timers_);
  Press(f);
  clock_.Advance(100 * kMillisecond);
  f.State(false);
  WaitTimerStopped();
  clock_.Advance(500 * kMillisecond);
  ExpectCleanHold(f);
}

TEST_P(HoldForwarderTest, LetterBeforeTheThresholdSpoilsTheHold) {
  Forwarder f(GetParam(), timers_);
  Press(f);
  clock_.Advance(50 * kMillisecond);
  f.Keydown();
  WaitTimerStopped();
  clock_.Advance(500 * kMillisecond);
  // The bound key is still held; the state is unchanged when the letter goes up.
  f.State(true);
  clock_.Advance(500 * kMillisecond);
  EXPECT_EQ(timers_.Pending(), 0u);
  f.State(false);
  ExpectCleanHold(f);
}

TEST_P(HoldForwarderTest, AnotherModifierPressedAndReleasedSpoilsUntilRelease) {
  Forwarder f(GetParam(), timers_);
  Press(f);
  clock_.Advance(100 * kMillisecond);
  f.State(true, true);
  WaitTimerStopped();
  clock_.Advance(50 * kMillisecond);
  f.State(true, false);
  clock_.Advance(500 * kMillisecond);
  f.State(false);
  ExpectCleanHold(f);
}

TEST_P(HoldForwarderTest, BlockedAtPressStartsWhenTheOtherModifierGoes) {
  Forwarder f(GetParam(), timers_);
  f.State(true, true);
  const uint64_t armed = timers_.Armed();
  f.State(true, false);
  ASSERT_TRUE(timers_.WaitArmed(armed + 1, kPatience));
  clock_.Advance(kHoldThreshold);
  EXPECT_EQ(f.Next(), GetParam().start);
}

TEST_P(HoldForwarderTest, StopWhileActiveSendsNoStopCode) {
  Forwarder f(GetParam(), timers_);
  Press(f);
  clock_.Advance(kHoldThreshold);
  EXPECT_EQ(f.Next(), GetParam().start);
  f.End();
  ASSERT_TRUE(f.states().TrySend({false, false}));  // a release after the end reaches nobody
  EXPECT_EQ(f.actions().Len(), 0u);
}

TEST_P(HoldForwarderTest, FullActionQueueWaitsAndStillEndsWhenStopped) {
  Forwarder f(GetParam(), timers_, 1);
  ASSERT_TRUE(f.actions().TrySend(ActionToggle));
  Press(f);
  clock_.Advance(kHoldThreshold);  // the start code waits for room
  f.End();                         // returns: the wait watched the stop signal
  EXPECT_EQ(f.actions().TryRecv(), ActionToggle);
  EXPECT_EQ(f.actions().TryRecv(), std::nullopt);
}

TEST_P(HoldForwarderTest, WaitingSendCompletesWhenTheReaderTakes) {
  Forwarder f(GetParam(), timers_, 1);
  ASSERT_TRUE(f.actions().TrySend(ActionToggle));
  Press(f);
  clock_.Advance(kHoldThreshold);
  EXPECT_EQ(f.Next(), ActionToggle);
  EXPECT_EQ(f.Next(), GetParam().start);
}

TEST_P(HoldForwarderTest, EndedStateQueueEndsTheWorker) {
  Forwarder f(GetParam(), timers_);
  Press(f);
  f.states().Close();
  f.worker().join();
  EXPECT_EQ(timers_.Pending(), 0u);
  EXPECT_EQ(f.actions().Len(), 0u);
}

TEST_P(HoldForwarderTest, EndedKeydownQueueLeavesTheRest) {
  Forwarder f(GetParam(), timers_);
  f.keydowns().Close();
  ExpectCleanHold(f);
}

INSTANTIATE_TEST_SUITE_P(Both, HoldForwarderTest, ::testing::Values(kQuickKind, kPushKind),
                         [](const auto& info) { return info.param.push_to_talk ? "PushToTalk" : "QuickCapture"; });

class PushToTalkCancelTest : public HoldForwarderTest {};

TEST_P(PushToTalkCancelTest, CancelSpoilsOnlyAPendingHold) {
  Forwarder f(kPushKind, timers_);
  f.Cancel();  // idle: nothing
  Press(f);
  clock_.Advance(100 * kMillisecond);
  f.Cancel();  // pending: spoiled
  WaitTimerStopped();
  clock_.Advance(500 * kMillisecond);
  f.State(false);
  Press(f);
  clock_.Advance(kHoldThreshold);
  EXPECT_EQ(f.Next(), ActionPushToTalkStart);
  f.Cancel();  // active: nothing
  f.State(false);
  EXPECT_EQ(f.Next(), ActionPushToTalkStop);
  ExpectCleanHold(f);
}

INSTANTIATE_TEST_SUITE_P(Push, PushToTalkCancelTest, ::testing::Values(kPushKind),
                         [](const auto&) { return "PushToTalk"; });

// Hold timers that tell when the forwarder lets go of one, which it does as soon as it has taken
// the hold out of pending (before it sends anything).
class ReleasedTimers final : public base::TimerFactory {
 public:
  explicit ReleasedTimers(base::TimerFactory& inner) : inner_(inner) {}
  std::unique_ptr<base::Timer> AfterFunc(base::Duration d, std::function<void()> fn) override {
    return std::make_unique<Handle>(inner_.AfterFunc(d, std::move(fn)), released_);
  }
  int released() const { return released_.load(); }

 private:
  class Handle final : public base::Timer {
   public:
    Handle(std::unique_ptr<base::Timer> t, std::atomic<int>& released)
        : t_(std::move(t)), released_(released) {}
    ~Handle() override { ++released_; }
    bool Stop() override { return t_->Stop(); }

   private:
    std::unique_ptr<base::Timer> t_;
    std::atomic<int>& released_;
  };
  base::TimerFactory& inner_;
  std::atomic<int> released_{0};
};

// A monitor and its forwarder together: a release that finds the state queue full while the
// forwarder waits on a full action queue is offered again and still ends the hold.
TEST(HoldReleaseTest, ReleaseSeenWhileTheQueuesAreFullStillSendsTheStopCode) {
  talvor::testing::FakeClock clock;
  talvor::testing::FakeTimers poll_timers(clock);
  talvor::testing::FakeTimers fake_hold_timers(clock);
  ReleasedTimers hold_timers(fake_hold_timers);
  testing::FakeKeyTap tap;
  auto monitor = NewModifierHoldMonitor("option", MonitorEnv{&tap, &poll_timers, kTapStartTimeout});
  ASSERT_TRUE(monitor.ok()) << monitor.error().message();
  const auto& m = *monitor;

  base::Chan<Action> actions(8);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(actions.TrySend(ActionToggle));
  HoldForwarderInputs in;
  in.actions = actions;
  in.states = m->StateEvents();
  in.keydowns = m->KeydownEvents();
  in.cancels = base::Chan<base::Empty>(1);
  in.stop = base::StopSignal();
  in.timers = &hold_timers;
  std::thread worker = StartPushToTalkForwarder(in);

  tap.SetFlags(kFlagOption);
  clock.Advance(kPollInterval);
  ASSERT_TRUE(fake_hold_timers.WaitArmed(1, kPatience));
  clock.Advance(kHoldThreshold);
  // The forwarder took the expiry before any later state event, and now waits on the full
  // action queue with the start code.
  ASSERT_TRUE(Eventually([&] { return hold_timers.released() == 1; }));

  // Eight more state changes fill the state queue; the forwarder reads none of them.
  for (int i = 0; i < 8; ++i) {
    tap.SetFlags(i % 2 == 0 ? kFlagOption | kFlagShift : kFlagOption);
    clock.Advance(kPollInterval);
    ASSERT_TRUE(Eventually([&] { return m->StateEvents().Len() == static_cast<size_t>(i + 1); }));
  }
  // The release and a key-down in one poll: the key-down event shows the poll has run.
  tap.SetFlags(0);
  tap.Press(1);
  clock.Advance(kPollInterval);
  ASSERT_TRUE(Eventually([&] { return m->KeydownEvents().Len() == 1; }));

  for (int i = 0; i < 8; ++i) EXPECT_EQ(actions.RecvFor(kPatience), ActionToggle);
  EXPECT_EQ(actions.RecvFor(kPatience), ActionPushToTalkStart);
  std::optional<Action> stop;
  for (int polls = 0; polls < 1000 && !stop; ++polls) {
    clock.Advance(kPollInterval);
    stop = actions.RecvFor(5 * kMillisecond);
  }
  EXPECT_EQ(stop, ActionPushToTalkStop);

  in.stop.Close();
  worker.join();
  m->Close();
}

}  // namespace
}  // namespace talvor::hotkey
