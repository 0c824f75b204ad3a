/*
 * Tests Manager against a fake registrar, key tap, timers and clock, which Env wires into a
 * Platform. Hotkeys are fired through the registrar, and holds are played by setting tap flags and
 * advancing the fake clock. The checks read the action queue, the registrar's list of registered
 * combinations in registration order, the count of running taps and the exact log lines. Error
 * cases arrange refusals and start faults before New, Rebind or Resume.
 */
#include "hotkey/manager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/clock.h"
#include "testing/fake_timers.h"
#include "config/keynames.h"
#include "hotkey/flags.h"
#include "hotkey/test_util.h"
#include "testing/fake_key_tap.h"
#include "testing/fake_registrar.h"
#include "testing/log_capture.h"

namespace talvor::hotkey {
namespace {

using base::kMillisecond;
using config::kCmdKey;
using config::kControlKey;
using config::kOptionKey;
using config::kShiftKey;
using Lines = std::vector<std::string>;

const Combo kToggle{{kOptionKey}, 49};            // option+space
const Combo kMode{{kCmdKey, kShiftKey}, 46};      // cmd+shift+m
const Combo kCancel{{}, 53};                      // escape
const Combo kSettings{{kCmdKey}, 43};             // cmd+,
const Combo kUnset{};
// kQuick is a combination binding and is watched by a combination monitor; kPush is a bare
// modifier. kNone has empty text, which every path treats as unbound.
const Binding kQuick{"cmd+shift+k", Combo{{kCmdKey, kShiftKey}, 40}, true};
const Binding kPush{"option", {}, false};
const Binding kNone{};

class ManagerTest : public ::testing::Test {
 protected:
  Platform Env() {
    return Platform{&registrar_, MonitorEnv{&tap_, &timers_, 50 * kMillisecond}};
  }

  // EXPECT is used rather than ASSERT because the helper returns a value; on failure it returns
  // nullptr, and callers assert on that.
  std::unique_ptr<Manager> Make(const Combo& toggle = kToggle, const Combo& mode = kMode,
                                const Combo& cancel = kCancel, const Combo& settings = kSettings,
                                const Binding& quick = kQuick, const Binding& push = kPush) {
    auto m = Manager::New(toggle, mode, cancel, settings, quick, push, Env());
    EXPECT_TRUE(m.ok()) << m.error().message();
    return m.ok() ? std::move(*m) : nullptr;
  }

  void RebindDefaults(Manager& m) { m.Rebind(kToggle, kMode, kCancel, kSettings, kQuick, kPush); }

  // Comparisons with this list depend on registration order: toggle, mode, settings, then cancel.
  std::vector<Combo> Registered() { return registrar_.Registered(); }

  // Moves the fake clock a poll at a time until an action arrives (or a generous bound passes).
  std::optional<Action> PumpUntilAction(Manager& m, int polls = 100) {
    for (int i = 0; i < polls; ++i) {
      // Each poll moves fake time one poll interval and then waits only briefly in real time, so a
      // quiet queue gives up after roughly polls × 2 ms.
      clock_.Advance(kPollInterval);
      if (auto a = m.C().RecvFor(2 * kMillisecond)) return a;
    }
    return std::nullopt;
  }
  // A full push-to-talk hold of option: the start code, then the stop code at release.
  void ExpectPushToTalkHold(Manager& m) {
    // The start code comes only after fake time passes the hold threshold, which pumping provides;
    // clearing the flags then produces the stop code.
    tap_.SetFlags(kFlagOption);
    EXPECT_EQ(PumpUntilAction(m), ActionPushToTalkStart);
    tap_.SetFlags(0);
    EXPECT_EQ(PumpUntilAction(m), ActionPushToTalkStop);
  }

  testing::LogCapture log_;
  // The clock is declared before the timers that take it, since members are built in declaration
  // order.
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  testing::FakeKeyTap tap_;
  testing::FakeRegistrar registrar_;
};

TEST_F(ManagerTest, NewRegistersEverythingButCancel) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Registered(), (std::vector<Combo>{kToggle, kMode, kSettings}));
  // Two taps run, one per hold binding, and cancel is stored but not registered.
  EXPECT_EQ(tap_.running(), 2);
  EXPECT_EQ(log_.lines(),
            (Lines{"hotkey: registered toggle={[2048] 49} mode={[256 512] 46} cancel={[] 53} "
                   "settings={[256] 43} quick_capture=\"cmd+shift+k\" push_to_talk=\"option\""}));
}

TEST_F(ManagerTest, UnsetCombinationIsSkippedAndLoggedAsEmpty) {
  auto m = Make(kToggle, kMode, kCancel, kUnset, kNone, Binding{"fn", {}, false});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Registered(), (std::vector<Combo>{kToggle, kMode}));
  // Unset settings and unbound quick capture are skipped. The bare "fn" push binding still starts
  // a monitor, so one tap runs, and the empty quick text is logged as "".
  EXPECT_EQ(tap_.running(), 1);
  EXPECT_EQ(log_.lines(),
            (Lines{"hotkey: registered toggle={[2048] 49} mode={[256 512] 46} cancel={[] 53} "
                   "settings={[] 0} quick_capture=\"\" push_to_talk=\"fn\""}));
}

TEST_F(ManagerTest, EachPressBindingSendsItsCode) {
  const Combo cmd_shift_a{{kCmdKey, kShiftKey}, 0};  // key code 0 with modifiers is a combination
  auto m = Make(cmd_shift_a);
  ASSERT_NE(m, nullptr);
  // Cancel fires only once enabled; Fire returns false for a combination nothing is registered
  // for.
  m->EnableCancel();
  struct Case {
    Combo combo;
    Action code;
  };
  for (const Case& c : {Case{cmd_shift_a, ActionToggle}, Case{kMode, ActionMode},
                        Case{kSettings, ActionSettings}, Case{kCancel, ActionCancel}}) {
    ASSERT_TRUE(registrar_.Fire(c.combo)) << FormatCombo(c.combo);
    EXPECT_EQ(m->C().RecvFor(kPatience), c.code);
  }
}

TEST_F(ManagerTest, NoActionIsDropped) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  // Ten presses against an eight-slot queue: the queue fills, and the remaining presses wait in
  // the forwarder instead of being dropped, so all ten arrive as the loop drains.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(registrar_.Fire(kToggle));
  ASSERT_TRUE(Eventually([&] { return m->C().Len() == kActionSlots; }));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(m->C().RecvFor(kPatience), ActionToggle) << i;
  EXPECT_EQ(m->C().Len(), 0u);
}

TEST_F(ManagerTest, NewFailuresUndoWhatWasRegistered) {
  struct Case {
    const char* error;
    std::function<void()> arrange;
    Binding quick = kQuick;
    Binding push = kPush;
  };
  // Each case sets one fault. The kStall case leaves quick capture unbound so that push-to-talk's
  // monitor takes the next start. The last two cases fail inside monitor creation, with no fault
  // arranged.
  const Case cases[] = {
      {"hotkey: register toggle: failed to register the hotkey", [&] { registrar_.Refuse(kToggle); }},
      {"hotkey: register mode: failed to register the hotkey", [&] { registrar_.Refuse(kMode); }},
      {"hotkey: register settings: failed to register the hotkey",
       [&] { registrar_.Refuse(kSettings); }},
      {"hotkey: register quick-capture: unable to start global key monitor for held combo",
       [&] { tap_.FailNextStart(testing::FakeKeyTap::StartFault::kNoTap); }},
      {"hotkey: register push-to-talk: unable to start global key monitor for push-to-talk",
       [&] { tap_.FailNextStart(testing::FakeKeyTap::StartFault::kStall); }, kNone},
      {"hotkey: register push-to-talk: unsupported modifier hotkey \"alt\"", [] {}, kQuick,
       Binding{"alt", {}, false}},
      {"hotkey: register quick-capture: unsupported combo modifier 1024", [] {},
       Binding{"x", Combo{{0x400}, 7}, true}},
  };
  for (const Case& c : cases) {
    // Accepting again clears the refusal left by the previous case.
    registrar_.Accept(kToggle);
    registrar_.Accept(kMode);
    registrar_.Accept(kSettings);
    c.arrange();
    auto m = Manager::New(kToggle, kMode, kCancel, kSettings, c.quick, c.push, Env());
    ASSERT_FALSE(m.ok()) << c.error;
    EXPECT_EQ(m.error().message(), c.error);
    EXPECT_TRUE(Registered().empty()) << c.error;
    EXPECT_EQ(tap_.running(), 0) << c.error;
    // After the undo, no toggle hotkey is left to fire.
    EXPECT_FALSE(registrar_.Fire(kToggle));  // the toggle forwarder has nothing left to read
  }
  registrar_.Refuse(kMode);
  auto refused = Manager::New(kToggle, kMode, kCancel, kSettings, kQuick, kPush, Env());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(base::Is(refused.error(), kErrRegisterFailed));  // the library's error stays reachable
  // New logs only on success, so a failed New leaves the log empty.
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ManagerTest, CancelIsRegisteredOnlyWhileWanted) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  const int before = registrar_.Registrations();
  m->DisableCancel();  // never enabled: nothing happens
  EXPECT_EQ(registrar_.Registrations(), before);
  m->EnableCancel();
  // The second EnableCancel sees the registered hotkey and adds no registration.
  m->EnableCancel();
  EXPECT_EQ(registrar_.Registrations(), before + 1);
  EXPECT_TRUE(registrar_.IsRegistered(kCancel));
  m->DisableCancel();
  EXPECT_FALSE(registrar_.IsRegistered(kCancel));
  EXPECT_EQ(log_.lines().size(), 1u);  // the registration line only
}

TEST_F(ManagerTest, UnsetCancelIsNeverRegistered) {
  auto m = Make(kToggle, kMode, kUnset);
  ASSERT_NE(m, nullptr);
  const int before = registrar_.Registrations();
  // An unset cancel makes EnableCancel return before registering.
  m->EnableCancel();
  EXPECT_EQ(registrar_.Registrations(), before);
}

TEST_F(ManagerTest, RegisteredCancelKeepsItsCombinationUntilDisabled) {
  const Combo cmd_dot{{kCmdKey}, 47};
  auto m = Make();
  ASSERT_NE(m, nullptr);
  m->EnableCancel();
  // Rebind stores cmd+. but leaves the live cancel hotkey alone; only DisableCancel followed by
  // EnableCancel picks up the new combination.
  m->Rebind(kToggle, kMode, cmd_dot, kSettings, kQuick, kPush);
  EXPECT_TRUE(registrar_.IsRegistered(kCancel));
  EXPECT_FALSE(registrar_.IsRegistered(cmd_dot));
  m->DisableCancel();
  m->EnableCancel();
  EXPECT_FALSE(registrar_.IsRegistered(kCancel));
  EXPECT_TRUE(registrar_.IsRegistered(cmd_dot));
}

TEST_F(ManagerTest, SuspensionsAreCounted) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  m->Suspend();
  m->Suspend();
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(tap_.running(), 0);
  m->Resume();
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(tap_.running(), 0);
  m->Resume();
  EXPECT_EQ(Registered(), (std::vector<Combo>{kToggle, kMode, kSettings}));
  EXPECT_EQ(tap_.running(), 2);
  const int registrations = registrar_.Registrations();
  // Resume at zero is ignored instead of going negative, so the next Suspend unregisters again.
  m->Resume();  // at zero: nothing, and the count stays at zero
  EXPECT_EQ(registrar_.Registrations(), registrations);
  m->Suspend();  // so this one is the first again
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(tap_.running(), 0);
}

TEST_F(ManagerTest, ChangesWhileSuspendedApplyAtTheLastResume) {
  const Combo new_toggle{{kControlKey}, 49};
  const Binding new_push{"fn", {}, false};
  auto m = Make();
  ASSERT_NE(m, nullptr);
  m->Suspend();
  // While suspended, EnableCancel only sets the flag and Rebind only stores values. The last
  // Resume registers the press slots, then the holds, then cancel, which gives the expected order.
  // With quick capture unbound, only the fn monitor runs.
  m->EnableCancel();
  m->Rebind(new_toggle, kMode, kCancel, kSettings, kNone, new_push);
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(tap_.running(), 0);
  m->Resume();
  EXPECT_EQ(Registered(), (std::vector<Combo>{new_toggle, kMode, kSettings, kCancel}));
  EXPECT_EQ(tap_.running(), 1);

  m->Suspend();
  // Disabling while suspended clears the flag, so the next Resume leaves cancel out.
  m->DisableCancel();
  m->Resume();
  EXPECT_EQ(Registered(), (std::vector<Combo>{new_toggle, kMode, kSettings}));
}

TEST_F(ManagerTest, RebindRegistersUnchangedBindingsAgain) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  const int registrations = registrar_.Registrations();
  const int starts = tap_.starts();
  RebindDefaults(*m);
  // Unchanged bindings are registered again: three press hotkeys and two monitor starts, while the
  // running count stays at two because the old taps were stopped.
  EXPECT_EQ(registrar_.Registrations(), registrations + 3);
  EXPECT_EQ(tap_.starts(), starts + 2);
  EXPECT_EQ(tap_.running(), 2);
  ASSERT_TRUE(registrar_.Fire(kToggle));
  EXPECT_EQ(m->C().RecvFor(kPatience), ActionToggle);
  EXPECT_EQ(log_.lines().size(), 1u);
}

TEST_F(ManagerTest, RebindDuringAnActiveHoldEndsItWithoutAStopCode) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  tap_.SetFlags(kFlagOption);
  ASSERT_EQ(PumpUntilAction(*m), ActionPushToTalkStart);
  // Rebind stops the push forwarder mid-hold; the replacement starts with no hold under way, so
  // releasing option yields no stop code.
  RebindDefaults(*m);
  tap_.SetFlags(0);
  EXPECT_EQ(PumpUntilAction(*m, 30), std::nullopt);
  ExpectPushToTalkHold(*m);  // the new watch works, and nothing else was queued before it
}

TEST_F(ManagerTest, CancelRequestSpoilsAPendingPushToTalkHold) {
  auto m = Make(kToggle, kMode, kCancel, kSettings, kNone, kPush);
  ASSERT_NE(m, nullptr);
  tap_.SetFlags(kFlagOption);
  clock_.Advance(kPollInterval);
  // The poller's ticker and the hold timer.
  ASSERT_TRUE(Eventually([&] { return timers_.Pending() == 2; }));
  m->CancelPendingPushToTalk();
  m->CancelPendingPushToTalk();  // the slot may be full: dropped, never waited for
  // The cancel removes the hold timer, leaving only the poller's ticker.
  ASSERT_TRUE(Eventually([&] { return timers_.Pending() == 1; }));
  EXPECT_EQ(PumpUntilAction(*m, 30), std::nullopt);
  tap_.SetFlags(0);
  // The spoiled hold never started, so its release sends nothing.
  EXPECT_EQ(PumpUntilAction(*m, 5), std::nullopt);
  ExpectPushToTalkHold(*m);
}

TEST_F(ManagerTest, CancelRequestWithoutPushToTalkReturns) {
  // With push-to-talk unbound, push_cancel_ is empty and each call returns at once.
  auto m = Make(kToggle, kMode, kCancel, kSettings, kQuick, kNone);
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 3; ++i) m->CancelPendingPushToTalk();
  EXPECT_EQ(m->C().Len(), 0u);
}

TEST_F(ManagerTest, QuickCaptureHoldSendsItsCodes) {
  auto m = Make(kToggle, kMode, kCancel, kSettings, kQuick, kNone);
  ASSERT_NE(m, nullptr);
  // Holding cmd+shift and pressing key 40 matches kQuick's combination.
  tap_.SetFlags(kFlagCmd | kFlagShift);
  tap_.Press(40);
  EXPECT_EQ(PumpUntilAction(*m), ActionQuickCaptureStart);
  tap_.Release(40);
  EXPECT_EQ(PumpUntilAction(*m), ActionQuickCaptureStop);
}

TEST_F(ManagerTest, ActionUsesPushToTalkModifier) {
  const Combo option_space{{kOptionKey}, 49};
  const Combo cmd_space{{kCmdKey}, 49};
  const Binding option{"option", {}, false};
  const Binding fn{"fn", {}, false};
  const Binding option_combo{"option+space", option_space, true};
  struct Case {
    const char* what;
    Binding push;
    Combo toggle;
    Binding quick;
    Action action;
    bool uses;
  };
  // "fn vs quick fn" is true by the text match even though fn has no bit. "push as a combination"
  // and "no push binding" give an empty modifier name, which is always false. The start and stop
  // codes reach the default case.
  const Case cases[] = {
      {"option vs option+space", option, option_space, kNone, ActionToggle, true},
      {"option vs cmd+space", option, cmd_space, kNone, ActionToggle, false},
      {"fn has no bit", fn, option_space, kNone, ActionToggle, false},
      {"fn vs quick fn", fn, option_space, fn, ActionQuickCapture, true},
      {"push as a combination", option_combo, option_space, kNone, ActionToggle, false},
      {"no push binding", kNone, option_space, option, ActionToggle, false},
      {"quick capture option", option, cmd_space, option, ActionQuickCapture, true},
      {"quick capture fn", option, cmd_space, fn, ActionQuickCapture, false},
      {"quick capture combination", option, cmd_space, option_combo, ActionQuickCapture, true},
      {"cancel escape", option, option_space, kNone, ActionCancel, false},
      {"mode cmd+shift", Binding{"shift", {}, false}, option_space, kNone, ActionMode, true},
      {"settings cmd", Binding{"cmd", {}, false}, option_space, kNone, ActionSettings, true},
      {"action 5", option, option_space, option, ActionQuickCaptureStart, false},
      {"action 6", option, option_space, option, ActionQuickCaptureStop, false},
      {"action 7", option, option_space, option, ActionPushToTalkStart, false},
      {"action 8", option, option_space, option, ActionPushToTalkStop, false},
  };
  for (const Case& c : cases) {
    auto m = Make(c.toggle, kMode, kCancel, kSettings, c.quick, c.push);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(m->ActionUsesPushToTalkModifier(c.action), c.uses) << c.what;
  }
}

TEST_F(ManagerTest, RebindLogsEachFailureAndCarriesOn) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  const Combo new_mode{{kControlKey}, 46};
  // Every unregister now fails and is logged. Toggle's re-registration and the new mode
  // combination are refused, so their logs carry Rebind's prefix around the already wrapped error.
  registrar_.FailUnregister(true);
  registrar_.Refuse(kToggle);
  registrar_.Refuse(new_mode);
  m->Rebind(kToggle, new_mode, kCancel, kSettings, kNone, kPush);
  const Lines lines = log_.lines();
  // The first line is New's log. Settings re-registers without error, and holds log nothing on
  // unregister, so settings' unregister line is the last.
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
            (Lines{"hotkey: rebind: unregister toggle: failed to unregister the current hotkey",
                   "hotkey: rebind: register toggle: hotkey: register toggle: failed to register "
                   "the hotkey",
                   "hotkey: rebind: unregister mode: failed to unregister the current hotkey",
                   "hotkey: rebind: register mode: hotkey: register mode: failed to register the "
                   "hotkey",
                   "hotkey: rebind: unregister settings: failed to unregister the current hotkey"}));
  EXPECT_EQ(Registered(), (std::vector<Combo>{kSettings}));
  // Quick capture is unbound, so only push-to-talk's tap runs.
  EXPECT_EQ(tap_.running(), 1);
}

TEST_F(ManagerTest, RebindWithAMonitorThatCannotStart) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  tap_.FailNextStart(testing::FakeKeyTap::StartFault::kNoTap);
  m->Rebind(kToggle, kMode, kCancel, kSettings, kNone, kPush);
  EXPECT_EQ(log_.lines().back(),
            "hotkey: rebind: register push-to-talk: hotkey: register push-to-talk: unable to "
            "start global key monitor for push-to-talk");
  EXPECT_EQ(Registered(), (std::vector<Combo>{kToggle, kMode, kSettings}));
  EXPECT_EQ(tap_.running(), 0);
  // The failed start leaves push_cancel_ empty.
  m->CancelPendingPushToTalk();  // nothing watched: returns
}

TEST_F(ManagerTest, ResumeAndCancelLogs) {
  auto m = Make(kToggle, kMode, kCancel, kSettings, kQuick, kNone);
  ASSERT_NE(m, nullptr);
  registrar_.Refuse(kCancel);
  // The refused cancel is logged with the unwrapped message under "hotkey: register cancel".
  m->EnableCancel();
  m->Suspend();
  registrar_.Refuse(kToggle);
  // The next monitor start is quick capture's, since push-to-talk is unbound here.
  tap_.FailNextStart(testing::FakeKeyTap::StartFault::kNoThread);
  m->Resume();
  registrar_.Accept(kCancel);
  // Cancel was never registered, so this disable logs nothing; the next enable succeeds, and the
  // failing unregister then logs under the "hotkey: " prefix.
  m->DisableCancel();
  m->EnableCancel();
  registrar_.FailUnregister(true);
  m->DisableCancel();
  const Lines lines = log_.lines();
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
            (Lines{"hotkey: register cancel: failed to register the hotkey",
                   "hotkey: resume: register toggle: hotkey: register toggle: failed to register "
                   "the hotkey",
                   "hotkey: resume: register quick-capture: hotkey: register quick-capture: "
                   "unable to start global key monitor for held combo",
                   "hotkey: resume: register cancel: failed to register the hotkey",
                   "hotkey: unregister cancel: failed to unregister the current hotkey"}));
  EXPECT_EQ(Registered(), (std::vector<Combo>{kMode, kSettings}));
}

TEST_F(ManagerTest, SuspendAndCloseLogUnregisterFailures) {
  // Holds are unbound, so only the four press hotkeys log. Suspend and Close each produce the
  // cancel, toggle, mode, settings lines once.
  auto m = Make(kToggle, kMode, kCancel, kSettings, kNone, kNone);
  ASSERT_NE(m, nullptr);
  m->EnableCancel();
  registrar_.FailUnregister(true);
  m->Suspend();
  registrar_.FailUnregister(false);
  m->Resume();
  registrar_.FailUnregister(true);
  m->Close();
  const Lines lines = log_.lines();
  const Lines once{"hotkey: unregister cancel: failed to unregister the current hotkey",
                   "hotkey: unregister toggle: failed to unregister the current hotkey",
                   "hotkey: unregister mode: failed to unregister the current hotkey",
                   "hotkey: unregister settings: failed to unregister the current hotkey"};
  Lines twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), twice);
}

TEST_F(ManagerTest, ClosedManagerRegistersNothingMore) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  m->EnableCancel();
  m->Close();
  // A second Close finds every slot empty.
  m->Close();
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(tap_.running(), 0);
  const int registrations = registrar_.Registrations();
  const int starts = tap_.starts();
  // After Close every call may change counts or flags, but none may register or start anything.
  m->Suspend();
  m->Resume();
  m->Resume();
  RebindDefaults(*m);
  m->EnableCancel();
  m->CancelPendingPushToTalk();
  EXPECT_EQ(registrar_.Registrations(), registrations);
  EXPECT_EQ(tap_.starts(), starts);
  EXPECT_FALSE(m->C().Closed());  // the queue stays open for its reader
  m.reset();
}

TEST_F(ManagerTest, DestroyingCloses) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  m->EnableCancel();
  m.reset();
  EXPECT_TRUE(Registered().empty());
  EXPECT_EQ(tap_.running(), 0);
}

TEST_F(ManagerTest, FormatCombo) {
  EXPECT_EQ(FormatCombo(Combo{{kOptionKey}, 49}), "{[2048] 49}");
  EXPECT_EQ(FormatCombo(Combo{{kCmdKey, kShiftKey}, 40}), "{[256 512] 40}");
  EXPECT_EQ(FormatCombo(kUnset), "{[] 0}");
}

// Rebinding, suspending and resuming from several threads while hotkeys fire and a reader
// drains the queue: nothing deadlocks, and the manager ends with what the last calls asked.
TEST_F(ManagerTest, ConcurrentRebindSuspendResumeAndFiring) {
  auto m = Make();
  ASSERT_NE(m, nullptr);
  std::atomic<bool> done{false};
  // The reader keeps the queue from filling, so forwarders rarely stay blocked in Send.
  std::thread reader([&] {
    while (!done) m->C().RecvFor(kMillisecond);
  });
  std::thread firer([&] {
    while (!done) {
      registrar_.Fire(kToggle);
      registrar_.Fire(kMode);
      // Flipping option on and off starts holds that rebinds and suspensions interrupt.
      tap_.SetFlags(kFlagOption);
      tap_.SetFlags(0);
    }
  });
  std::thread ticker([&] {
    while (!done) clock_.Advance(kPollInterval);
  });
  std::thread rebinder([&] {
    for (int i = 0; i < 40; ++i) {
      RebindDefaults(*m);
      m->ActionUsesPushToTalkModifier(ActionToggle);
    }
  });
  // Suspend and Resume are paired, so the count ends at zero; DisableCancel comes last, so cancel
  // is not registered at the end.
  std::thread suspender([&] {
    for (int i = 0; i < 40; ++i) {
      m->Suspend();
      m->EnableCancel();
      m->CancelPendingPushToTalk();
      m->Resume();
      m->DisableCancel();
    }
  });
  // The writers are joined before done is set, so hotkeys keep firing through every rebind and
  // suspension.
  rebinder.join();
  suspender.join();
  done = true;
  firer.join();
  ticker.join();
  reader.join();
  EXPECT_EQ(Registered(), (std::vector<Combo>{kToggle, kMode, kSettings}));
  EXPECT_EQ(tap_.running(), 2);
  m->Close();
  EXPECT_TRUE(Registered().empty());
}

}  // namespace
}  // namespace talvor::hotkey
