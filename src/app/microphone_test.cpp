/*
 * Exercises MicrophoneSelection end to end with a manual audio backend behind a real capturer, a
 * real menu model and tray, fake timers, and a temporary data directory. Prepare injects a watcher
 * that stores the change callback in changed_, so tests fire device changes by hand and count stop
 * calls. The helpers report which device the capturer would open, which slots are visible or
 * checked, and click slots by title. Saves run on workers_, so tests drain them with SettleSaves
 * before reading state.json.
 */
#include "app/microphone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/dictation_flow.h"
#include "audio/capturer.h"
#include "base/main_queue.h"
#include "config/state.h"
#include "logsafe/logsafe.h"
#include "testing/fake_clock.h"
#include "testing/fake_timers.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "testing/log_capture.h"
#include "testing/manual_backend.h"
#include "testing/temp_home.h"
#include "ui/menu_model.h"
#include "ui/submenus.h"
#include "ui/tray.h"

namespace talvor::app {
namespace {

using talvor::testing::LogCapture;

// Builds a state with only the three members these tests inspect set.
config::State StateOf(std::string device, std::int64_t onboarding, std::string mode) {
  config::State st;
  st.last_device = std::move(device);
  st.onboarding_version = onboarding;
  st.last_mode = std::move(mode);
  return st;
}

class MicTest : public ::testing::Test {
 protected:
  MicTest() {
    dir_ = talvor::testing::TempHome() + "/data";
    std::filesystem::create_directories(dir_);
    // Two devices are present by default, so the menu shows "Default", "Mic A" and "Mic B".
    backend_->SetDevices({{"id-a", "Mic A"}, {"id-b", "Mic B"}});
  }
  ~MicTest() override {
    // The selection is dropped before the workers stop and drain. That lets the onboarding poller
    // see a dead weak pointer and any pending saves finish.
    selection_.reset();
    workers_.RequestStop();
    workers_.Drain(base::kSecond * 30);
  }

  // SaveState returns an error value, so false means it was written.
  void SaveState(const config::State& st) { ASSERT_FALSE(config::SaveState(dir_, st)); }
  config::State State() {
    auto st = config::LoadState(dir_);
    EXPECT_TRUE(st.ok());
    return st.ok() ? st.value() : config::State{};
  }

  void Prepare(bool onboarding = false) {
    MicrophoneSetup s;
    s.capturer = capturer_.get();
    s.data_dir = dir_;
    s.tray = &tray_;
    s.onboarding_needed = onboarding;
    s.workers = &workers_;
    s.timers = &timers_;
    // Hands each registered callback to the test instead of watching the real system.
    s.watch_devices = [this](std::function<void()> cb) {
      changed_ = std::move(cb);
      // Counts the calls to the returned stop function.
      return std::function<void()>([this] { ++stops_; });
    };
    hint_ = setupMicrophone(std::move(s), &selection_);
  }

  // The device the capturer opens for the next recording (none: the system default).
  std::optional<std::string> Opened() {
    // A start is expected to succeed. It is cancelled at once, only to learn which device the
    // backend was asked to open.
    EXPECT_FALSE(capturer_->Start());
    capturer_->Cancel();
    // The last open request; nullopt means the system default.
    return backend_->Opened().back();
  }
  // The slot titles that carry the check mark.
  std::vector<std::string> Checked() {
    std::vector<std::string> out;
    // Reads the submenu's children through the model, which is what the tray would display.
    for (const ui::MenuNode& n : model_.Item(selection_->menu()->parent()).children) {
      if (n.visible && n.checked) out.push_back(n.title);
    }
    return out;
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const ui::MenuNode& n : model_.Item(selection_->menu()->parent()).children) {
      if (n.visible) out.push_back(n.title);
    }
    return out;
  }
  // Clicks the slot showing `name`.
  void Click(std::string_view name) {
    const auto shown = Shown();
    const auto it = std::find(shown.begin(), shown.end(), name);
    ASSERT_NE(it, shown.end()) << name;
    // Click uses the index among visible slots, the same order that Shown lists them in.
    selection_->menu()->Clicked(static_cast<std::size_t>(it - shown.begin()));
  }
  // An empty drain result means no worker was still running after the wait.
  void SettleSaves() { ASSERT_TRUE(workers_.Drain(base::kSecond * 30).empty()); }

  std::string dir_;
  std::shared_ptr<talvor::testing::ManualBackend> backend_ =
      std::make_shared<talvor::testing::ManualBackend>();
  std::unique_ptr<audio::Capturer> capturer_ = audio::Capturer::New(backend_);
  base::MainQueue queue_;
  ui::MenuModel model_{queue_};
  ui::Tray tray_{model_};
  talvor::testing::FakeClock clock_;
  talvor::testing::FakeTimers timers_{clock_};
  WorkerGroup workers_;
  std::function<void()> changed_;
  int stops_ = 0;
  std::function<std::string()> hint_;
  std::shared_ptr<MicrophoneSelection> selection_;
};

TEST_F(MicTest, SavedDevicePresentAtStartIsSelectedAndChecked) {
  // onboarding 0 and an empty mode; only the device name matters here.
  SaveState(StateOf("Mic B", 0, ""));
  LogCapture log;
  Prepare();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Default", "Mic A", "Mic B"}));
  EXPECT_EQ(Checked(), std::vector<std::string>{"Mic B"});
  EXPECT_EQ(Opened(), "id-b");
  EXPECT_TRUE(log.Has("mic: restored saved device " + logsafe::Label("Mic B")));
  // start registers the watcher even when nothing has changed yet.
  EXPECT_TRUE(changed_) << "device changes are watched";
}

TEST_F(MicTest, SavedDeviceMissingAtStartKeepsDefaultAndTheFile) {
  SaveState(StateOf("Gone", 1, ""));
  // Captured to prove that a missing saved device causes no rewrite of the file.
  const std::string before = talvor::testing::ReadAll(dir_ + "/state.json");
  LogCapture log;
  Prepare();
  EXPECT_EQ(Checked(), std::vector<std::string>{"Default"});
  EXPECT_EQ(Opened(), std::nullopt);
  SettleSaves();
  EXPECT_EQ(talvor::testing::ReadAll(dir_ + "/state.json"), before);
  EXPECT_TRUE(log.Has("mic: saved device " + logsafe::Label("Gone") +
                               " not available — using default"));
}

TEST_F(MicTest, NoDeviceListGivesTheFixedHintAndNoSubmenu) {
  // Makes the first listing fail, so setupMicrophone takes its early return.
  backend_->SetListError(base::NewError("audio: no server"));
  LogCapture log;
  Prepare();
  // On failure *out is reset to null, and no Microphone item is added to the model.
  EXPECT_EQ(selection_, nullptr);
  EXPECT_EQ(model_.Find("Microphone"), 0u);
  EXPECT_FALSE(changed_) << "nothing to watch";
  EXPECT_EQ(hint_(), kNoMicrophone);
  EXPECT_EQ(hint_(), kNoMicrophone);
  // The capturer prefixes its own context before the backend message.
  EXPECT_TRUE(log.Has("mic: could not list devices: audio: list devices: audio: no server"));
}

TEST_F(MicTest, ChoicesAreStoredAndTheFirstOfTwoSameNamesIsUsed) {
  // Two devices share the name "USB"; the first, "id-1", must win.
  backend_->SetDevices({{"id-1", "USB"}, {"id-2", "USB"}, {"id-a", "Mic A"}});
  // The mode and onboarding values are set to check that a device save leaves them alone.
  SaveState(StateOf("", 1, "notes"));
  Prepare();
  Click("Mic A");
  EXPECT_EQ(Opened(), "id-a");
  SettleSaves();
  EXPECT_EQ(State().last_device, "Mic A");

  Click("USB");
  EXPECT_EQ(Opened(), "id-1");
  SettleSaves();
  EXPECT_EQ(State().last_device, "USB");

  Click("Default");
  EXPECT_EQ(Opened(), std::nullopt);
  EXPECT_EQ(Checked(), std::vector<std::string>{"Default"});
  SettleSaves();
  const config::State st = State();
  EXPECT_EQ(st.last_device, "");
  // The default is stored as an empty name and the other members are untouched.
  EXPECT_EQ(st.last_mode, "notes") << "other members stay";
  EXPECT_EQ(st.onboarding_version, 1);
}

TEST_F(MicTest, UnreadableStateIsLeftAloneBySaves) {
  Prepare();
  // Corrupts the file after setup, so only the save path meets the bad JSON.
  talvor::testing::WriteAll(dir_ + "/state.json", "{not json");
  LogCapture log;
  Click("Mic A");
  SettleSaves();
  // A failed UpdateState must not overwrite the unreadable content.
  EXPECT_EQ(talvor::testing::ReadAll(dir_ + "/state.json"), "{not json");
  EXPECT_TRUE(log.HasPrefix("state: save device failed: "));
}

TEST_F(MicTest, MissingDeviceHintCountsDownThenSwitchesToDefault) {
  SaveState(StateOf("Mic B", 0, ""));
  Prepare();
  // "Mic B" disappears while it is still the choice.
  backend_->SetDevices({{"id-a", "Mic A"}});
  changed_();
  // Rebuild marks the missing name, so no slot carries the check mark.
  EXPECT_EQ(Checked(), std::vector<std::string>{}) << "a missing choice marks no slot";
  // DevicesChanged never calls SetDevice, so the capturer still targets id-b.
  EXPECT_EQ(Opened(), "id-b") << "the device change does not touch the capturer";

  LogCapture log;
  EXPECT_EQ(hint_(),
            "Selected microphone unavailable. Retry 2 more times and Talvor will switch to the "
            "system default input.");
  EXPECT_EQ(hint_(), kMicRetryOnce);
  // The third call reaches kMicAttemptsBeforeDefault and switches to the default.
  EXPECT_EQ(hint_(), kMicSwitchedToDefault);
  EXPECT_EQ(selection_->selected(), "Default");
  EXPECT_EQ(Checked(), std::vector<std::string>{"Default"});
  EXPECT_EQ(Opened(), std::nullopt);
  SettleSaves();
  EXPECT_EQ(State().last_device, "");
  EXPECT_TRUE(log.Has("mic: selected device " + logsafe::Label("Mic B") +
                               " unavailable after 3 attempts — using default"));
  // With the default selected the hint is the plain one and counts nothing.
  EXPECT_EQ(hint_(), kNoMicrophone);
  // A present choice resets the count instead of adding to it.
  EXPECT_EQ(selection_->failures(), 0);
}

TEST_F(MicTest, ReplugBeforeTheThirdAttemptResetsTheCount) {
  SaveState(StateOf("Mic B", 0, ""));
  Prepare();
  backend_->SetDevices({{"id-a", "Mic A"}});
  changed_();
  // Two counted failures leave one short of the switch.
  hint_();
  hint_();
  EXPECT_EQ(selection_->failures(), 2);

  LogCapture log;
  backend_->SetDevices({{"id-a", "Mic A"}, {"id-b", "Mic B"}});
  // The device returns, so the count resets and the menu checks it again.
  changed_();
  EXPECT_EQ(selection_->failures(), 0);
  EXPECT_EQ(Checked(), std::vector<std::string>{"Mic B"});
  EXPECT_TRUE(log.Has("mic: device list refreshed (2 devices)"));

  backend_->SetDevices({{"id-a", "Mic A"}});
  changed_();
  EXPECT_EQ(hint_(),
            "Selected microphone unavailable. Retry 2 more times and Talvor will switch to the "
            "system default input.")
      << "counting starts again";
}

TEST_F(MicTest, FailedRefreshKeepsTheList) {
  Prepare();
  // The refresh listing fails, so the previous device list must remain.
  backend_->SetListError(base::NewError("audio: gone"));
  LogCapture log;
  changed_();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Default", "Mic A", "Mic B"}));
  EXPECT_TRUE(log.Has("mic: refresh devices failed: audio: list devices: audio: gone"));
}

TEST_F(MicTest, OnboardingPollerMarksTheDeviceOnboardingChose) {
  SaveState(StateOf("", 0, ""));
  Prepare(/*onboarding=*/true);
  // The poller's first timer is armed once start has spawned it.
  ASSERT_TRUE(timers_.WaitArmed(1, base::kSecond * 10));
  EXPECT_EQ(Checked(), std::vector<std::string>{"Default"});

  // Still needed: polling goes on.
  clock_.Advance(base::kSecond);
  ASSERT_TRUE(timers_.WaitArmed(2, base::kSecond * 10));
  // Onboarding is still needed, so the poll returned false and the one worker keeps running.
  EXPECT_EQ(workers_.Running(), 1u);

  // An unreadable state logs and polls on.
  talvor::testing::WriteAll(dir_ + "/state.json", "[");
  {
    LogCapture log;
    clock_.Advance(base::kSecond);
    ASSERT_TRUE(talvor::testing::WaitUntil(
        [&] { return log.HasPrefix("onboarding: could not refresh device menu state: "); }));
  }

  // onboarding_version 1 with "Mic A" stands for finished onboarding.
  SaveState(StateOf("Mic A", 1, ""));
  clock_.Advance(base::kSecond);
  // The poll returned true, so the poller's worker exits.
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return workers_.Running() == 0; }));
  EXPECT_EQ(selection_->selected(), "Mic A");
  EXPECT_EQ(Checked(), std::vector<std::string>{"Mic A"});
  // Only the menu and selected_ changed; the capturer still opens the default.
  EXPECT_EQ(Opened(), std::nullopt) << "onboarding applies its own choice to the capturer";
}

TEST(MicStateTest, SelectedDeviceNameAndTheSync) {
  const std::string dir = talvor::testing::TempHome() + "/state-only";
  std::filesystem::create_directories(dir);
  // With no state file present, the default name is reported.
  EXPECT_EQ(selectedDeviceName(dir).value(), "Default") << "no file";
  ASSERT_FALSE(config::SaveState(dir, StateOf("Mic A", 0, "")));
  EXPECT_EQ(selectedDeviceName(dir).value(), "Mic A");

  std::string applied;
  EXPECT_FALSE(syncTrayDeviceSelectionAfterOnboarding(dir, [&](const std::string& n) { applied = n; }));
  EXPECT_EQ(applied, "Mic A");
  // A null apply is accepted and still succeeds.
  EXPECT_FALSE(syncTrayDeviceSelectionAfterOnboarding(dir, nullptr));

  talvor::testing::WriteAll(dir + "/state.json", "{");
  EXPECT_FALSE(selectedDeviceName(dir).ok());
  applied.clear();
  // A read error is returned and apply is never called.
  EXPECT_TRUE(syncTrayDeviceSelectionAfterOnboarding(dir, [&](const std::string& n) { applied = n; }));
  EXPECT_EQ(applied, "");
}

}  // namespace
}  // namespace talvor::app
