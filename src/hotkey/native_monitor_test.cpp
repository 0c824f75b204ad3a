/*
 * Drives the tap records directly through a fake tap. Each check reads the record right after a
 * fake action, relying on the fake delivering the event before it returns. The checks cover
 * combination matching and the foreign count, seeded and tracked flags, re-enabling after a
 * disable, failed starts with their cleanup, null records, and the headless tap.
 */
#include "hotkey/native_monitor.h"

#include <gtest/gtest.h>

#include "hotkey/flags.h"
#include "testing/fake_key_tap.h"

namespace talvor::hotkey {
namespace {

using testing::FakeKeyTap;
constexpr uint16_t kNativeKeyK = 40;
constexpr uint16_t kNativeKeyJ = 38;
constexpr uint64_t kNativeCmdShift = kFlagCmd | kFlagShift;

TEST(NativeMonitorTest, ComboDownNeedsTheKeyAndExactlyItsModifiers) {
  FakeKeyTap tap;
  auto m = StartComboMonitor(tap, kNativeKeyK, kNativeCmdShift, kModifierMask);
  ASSERT_NE(m, nullptr);
  struct Step {
    const char* what;
    std::function<void()> act;
    bool down;
  };
  // The steps run in order and the state carries over, so each expected down value depends on the
  // steps before it.
  const Step steps[] = {
      {"cmd+shift", [&] { tap.SetFlags(kNativeCmdShift); }, false},
      {"K", [&] { tap.Press(kNativeKeyK); }, true},
      {"caps lock is outside the mask", [&] { tap.SetFlags(kNativeCmdShift | 0x10000); }, true},
      {"option added", [&] { tap.SetFlags(kNativeCmdShift | kFlagOption); }, false},
      {"option gone", [&] { tap.SetFlags(kNativeCmdShift); }, true},
      {"fn added", [&] { tap.SetFlags(kNativeCmdShift | kFlagFn); }, false},
      {"fn gone", [&] { tap.SetFlags(kNativeCmdShift); }, true},
      {"another key keeps it", [&] { tap.Press(kNativeKeyJ); }, true},
      {"K released", [&] { tap.Release(kNativeKeyK); }, false},
      {"modifiers alone", [&] { tap.SetFlags(0); }, false},
      {"K first", [&] { tap.Press(kNativeKeyK); }, false},
      {"then the modifiers", [&] { tap.SetFlags(kNativeCmdShift); }, true},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(ComboMonitorDown(m.get()), s.down) << s.what;
  }
  // J is the only foreign key pressed in the steps; presses of K are never counted.
  EXPECT_EQ(ComboMonitorForeignKeydownCount(m.get()), 1u);
  StopComboMonitor(std::move(m));
  EXPECT_EQ(tap.running(), 0);
}

TEST(NativeMonitorTest, ForeignCountRisesOnEveryRepeatAndNotOnReleases) {
  FakeKeyTap tap;
  auto m = StartComboMonitor(tap, kNativeKeyK, kNativeCmdShift, kModifierMask);
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 5; ++i) tap.Press(kNativeKeyJ);
  // Neither the release of J nor the press of the bound key K adds to the count, which stays at
  // five.
  tap.Release(kNativeKeyJ);
  tap.Press(kNativeKeyK);
  EXPECT_EQ(ComboMonitorForeignKeydownCount(m.get()), 5u);
  StopComboMonitor(std::move(m));
}

TEST(NativeMonitorTest, KeydownMonitorKeepsTheLastFlagsAndCountsEveryKey) {
  FakeKeyTap tap;
  tap.SetFlags(kFlagOption);
  auto m = StartKeydownMonitor(tap);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(KeydownMonitorFlags(m.get(), tap), kFlagOption);  // the flags at start
  tap.SetFlags(kFlagOption | kFlagShift);
  EXPECT_EQ(KeydownMonitorFlags(m.get(), tap), kFlagOption | kFlagShift);
  tap.Press(kNativeKeyK);
  tap.Press(kNativeKeyK);
  tap.Release(kNativeKeyK);
  // Two key-downs are counted; the release adds nothing.
  EXPECT_EQ(KeydownMonitorCount(m.get()), 2u);
  StopKeydownMonitor(std::move(m));
}

TEST(NativeMonitorTest, ADisabledTapIsEnabledAgainAndGoesOnCounting) {
  FakeKeyTap tap;
  auto keys = StartKeydownMonitor(tap);
  auto combo = StartComboMonitor(tap, kNativeKeyK, kNativeCmdShift, kModifierMask);
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(combo, nullptr);
  tap.Press(kNativeKeyJ);
  tap.Disable(TapEventKind::kDisabledByTimeout);
  // Both records share the tap, and each callback enables the session once per disable, giving two
  // enables per disable.
  EXPECT_EQ(tap.enables(), 2);
  tap.Press(kNativeKeyJ);
  tap.Disable(TapEventKind::kDisabledByUserInput);
  EXPECT_EQ(tap.enables(), 4);
  tap.Press(kNativeKeyJ);
  // Disable events are not counted, so each record counts only the three presses of J.
  EXPECT_EQ(KeydownMonitorCount(keys.get()), 3u);
  EXPECT_EQ(ComboMonitorForeignKeydownCount(combo.get()), 3u);
  StopKeydownMonitor(std::move(keys));
  StopComboMonitor(std::move(combo));
}

TEST(NativeMonitorTest, StartFailuresGiveNullAndLeaveNoTapRunning) {
  const FakeKeyTap::StartFault faults[] = {FakeKeyTap::StartFault::kNoThread,
                                           FakeKeyTap::StartFault::kNoTap,
                                           FakeKeyTap::StartFault::kStall};
  for (auto fault : faults) {
    // A fresh tap for each fault makes running() reflect this pass only.
    FakeKeyTap tap;
    tap.FailNextStart(fault);
    EXPECT_EQ(StartComboMonitor(tap, kNativeKeyK, 0, kModifierMask, 20 * base::kMillisecond), nullptr);
    tap.FailNextStart(fault);
    EXPECT_EQ(StartKeydownMonitor(tap, 20 * base::kMillisecond), nullptr);
    EXPECT_EQ(tap.running(), 0);
    // The fault was for one start only.
    auto m = StartKeydownMonitor(tap);
    EXPECT_NE(m, nullptr);
    StopKeydownMonitor(std::move(m));
  }
}

TEST(NativeMonitorTest, AbsentMonitors) {
  FakeKeyTap tap;
  tap.SetFlags(kFlagFn);
  StopComboMonitor(nullptr);
  StopKeydownMonitor(nullptr);
  EXPECT_FALSE(ComboMonitorDown(nullptr));
  EXPECT_EQ(ComboMonitorForeignKeydownCount(nullptr), 0u);
  EXPECT_EQ(KeydownMonitorCount(nullptr), 0u);
  // The null record falls back to the tap's current flags.
  EXPECT_EQ(KeydownMonitorFlags(nullptr, tap), kFlagFn);
}

TEST(NativeMonitorTest, HeadlessTapStartsAndStops) {
  // The headless tap starts and reports no modifier flags.
  auto m = StartKeydownMonitor(HeadlessKeyTap());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(KeydownMonitorFlags(m.get(), HeadlessKeyTap()), 0u);
  StopKeydownMonitor(std::move(m));
}

}  // namespace
}  // namespace talvor::hotkey
