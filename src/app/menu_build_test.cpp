/*
 * Tests MenuBuild against the ModelRig fakes: the fixture fills every MenuDeps field with a rig
 * part, a recording service or a lambda that logs to rig_.events or saves its argument in a
 * fixture field, then builds the menu. Tests check the results through the dumped menu, the loop
 * queues, the recorded service calls, the state and config files and the captured log. Teardown
 * closes the toggle queue, asks the workers to stop and drains them for up to 30 seconds, and only
 * then calls the frontmost stop function that the build stored.
 */
#include "app/menu_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "app/model_rig.h"
#include "appmode/controller.h"
#include "config/state.h"
#include "history/log.h"
#include "logsafe/logsafe.h"
#include "testing/gate.h"
#include "testing/log_capture.h"
#include "testing/recording_services.h"
#include "ui/submenus.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using talvor::testing::LogCapture;

// Trusted and Prompt both return the same flag, so a test built with trusted=false keeps the
// starter waiting (see the starter check in the toggle test).
class MenuAccess final : public hotkey::Accessibility {
 public:
  bool Trusted() override { return trusted.load(); }
  bool Prompt() override { return trusted.load(); }
  std::atomic<bool> trusted{true};
};

// Chooses which optional dependencies Build passes: without settings the settings pointer is null,
// without history no log is opened, and onboarding decides whether the onboarding service is
// passed at all.
struct MenuOptions {
  bool settings = true;
  bool history = true;
  bool trusted = true;
  bool onboarding = false;  // an onboarding service runs
  bool onboarding_needed = false;
};

appmode::App AppOf(std::string bundle_id, std::string name) {
  appmode::App app;
  app.bundle_id = std::move(bundle_id);
  app.name = std::move(name);
  return app;
}

// One fixture per test: the constructor loads a config naming the "small" model before any test
// writes its own config.yaml and reloads.
class MenuTest : public ::testing::Test {
 protected:
  MenuTest() { rig_.LoadModelConfig("small"); }
  ~MenuTest() override {
    if (menu_) menu_->queues().toggles.Close();
    rig_.workers.RequestStop();
    rig_.workers.Drain(base::kSecond * 30);
    if (frontmost_stop_) frontmost_stop_();
  }

  // Opens the history log only when asked, so d.history is whatever the rig holds at that moment.
  // Build() runs before returning, so tests see the menu as built, though work the build hands to
  // workers may still be running.
  MenuBuild& Build(MenuOptions o = {}) {
    if (o.history) rig_.OpenHistory();
    access_.trusted = o.trusted;
    MenuDeps d;
    d.settings = o.settings ? &settings_ : nullptr;
    d.tray = &rig_.tray;
    d.open_settings = [this] { rig_.events.Add("open settings"); };
    d.open_history = [this] { rig_.events.Add("open history"); };
    d.config_path = rig_.cfg().Dir() + "/config.yaml";
    d.cfg = &rig_.cfg();
    d.capturer = &rig_.capturer();
    d.slot = &rig_.slot;
    d.history = rig_.history();
    d.batch = &batch_;
    d.watch = &watch_;
    d.onboarding = o.onboarding ? &onboarding_ : nullptr;
    d.onboarding_needed = o.onboarding_needed;
    d.hud = &rig_.hud;
    d.frontmost_stop = &frontmost_stop_;
    d.desktop = rig_.desktop();
    d.workers = &rig_.workers;
    d.timers = &rig_.timers;
    d.hotkey_platform = {&rig_.registrar, {&rig_.tap, &rig_.timers, base::kMillisecond * 50}};
    d.access = &access_;
    d.models = rig_.Env();
    // Models with no entry report -1; a test sets an entry that differs from the installed file to
    // make an update show.
    d.remote_size = [this](const models::Definition& def) -> std::int64_t {
      return remote_sizes_.contains(def.id) ? remote_sizes_[def.id] : -1;
    };
    d.cli_link_path = link_path_;
    // Every call is logged and returns cli_error_ as it is at click time, so a test can make the
    // first click fail and the next succeed.
    d.cli_install = [this] {
      rig_.events.Add("cli install");
      return cli_error_;
    };
    // Returns front_ as it is when called, so tests set it before Build to choose the starting
    // application.
    d.frontmost_now = [this]() -> base::Result<appmode::App> { return front_; };
    // Keeps the change callback so a test can play a frontmost change by hand. The returned stop
    // function is what the build writes into frontmost_stop_, and the destructor calls it.
    d.frontmost_watch = [this](std::function<void(const appmode::App&)> cb)
        -> base::Result<std::function<void()>> {
      front_changed_ = std::move(cb);
      return std::function<void()>([this] { rig_.events.Add("frontmost stop"); });
    };
    // Saves the history-changed hook the build passes, and returns a transcribe function that
    // always yields an empty JobOutcome.
    d.transcribe_fn = [this](const config::Manager&, const TranscriberSlot&, history::Log*,
                             std::function<void()> changed) {
      upload_history_changed_ = std::move(changed);
      return ui::TranscribeFunc([](const auto&, const auto&, const auto&) { return ui::JobOutcome{}; });
    };
    d.watch_devices = [](std::function<void()>) { return std::function<void()>([] {}); };
    d.fatal = [this](const base::Error& e) { rig_.events.Add("fatal " + e.message()); };
    menu_ = std::make_unique<MenuBuild>(std::move(d));
    menu_->Build();
    return *menu_;
  }

  // The top-level lines of the shown menu.
  std::vector<std::string> TopLevel() {
    std::vector<std::string> out;
    std::istringstream in(rig_.menu.Dump({.hidden = false}));
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("\"") || line == "----") out.push_back(line.substr(0, line.find(" tip=")));
    }
    return out;
  }
  // Find returns 0 for a title that is not in the menu, which tests use to check that an item is
  // gone.
  ui::MenuNode Item(std::string_view title) { return rig_.menu.Item(rig_.menu.Find(title)); }
  // Waits for the item's listener before clicking and again afterwards; the second wait passing is
  // taken to mean the click was served.
  void Click(std::string_view title) {
    const ui::ItemId id = rig_.menu.Find(title);
    ASSERT_NE(id, 0u) << title;
    ASSERT_TRUE(rig_.menu.WaitForListener(id, base::kSecond * 10));
    ASSERT_TRUE(rig_.menu.Click(id));
    ASSERT_TRUE(rig_.menu.WaitForListener(id, base::kSecond * 10)) << "the click was served";
  }
  void Settle() { ASSERT_TRUE(rig_.workers.Drain(base::kSecond * 30).size() <= 1); }

  rig::ModelRig rig_;
  talvor::testing::RecordingSettingsService settings_;
  talvor::testing::RecordingBatchService batch_;
  talvor::testing::RecordingWatchFolderManager watch_;
  talvor::testing::RecordingOnboardingService onboarding_;
  MenuAccess access_;
  // Lives under the temporary home, so a test can create a file there to make the link path exist.
  std::string link_path_ = talvor::testing::TempHome() + "/bin/talvor";
  base::Error cli_error_;
  appmode::App front_ = AppOf("com.example.mail", "Mail");
  std::function<void(const appmode::App&)> front_changed_;
  std::function<void()> upload_history_changed_;
  std::map<std::string, std::int64_t> remote_sizes_;
  std::function<void()> frontmost_stop_;
  std::unique_ptr<MenuBuild> menu_;
};

// Waits for SetModeControlFunc, the last of the seven settings calls, before comparing the order.
// The batch and watch services receive only the history hook.
TEST_F(MenuTest, LayoutWithSettingsAndHistory) {
  Build();
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return settings_.Count("SetModeControlFunc") == 1; }));
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{
                            "\"Open Settings\"", "\"Open History\"", "\"Start Dictation\"",
                            "\"Quick Capture\"", "\"Export Built-in Modes\"", "\"Add CLI to Path\"",
                            "\"Cleanup\" checked", "----", "\"Microphone\" ▸", "\"Models\" ▸",
                            "\"History\" ▸", "\"Watched Folders\" ▸", "\"Mode\" ▸"}));
  EXPECT_NE(rig_.menu.Find("Clear History"), 0u);
  EXPECT_EQ(settings_.Calls(),
            (std::vector<std::string>{"SetCleanupStateFuncs", "SetHistoryChangedFunc", "SetTranscribeFunc",
                                      "SetModeResolutionFunc", "SetHotkeyCaptureFunc",
                                      "SetDictationControlFunc", "SetModeControlFunc"}))
      << "the starter ran at once: trusted";
  EXPECT_EQ(batch_.Calls(), std::vector<std::string>{"SetHistoryChangedFunc"});
  EXPECT_EQ(watch_.Calls(), std::vector<std::string>{"SetHistoryChangedFunc"});
  EXPECT_EQ(frontmost_stop_ != nullptr, true);
}

// Without settings "Open Config" replaces both open items. The existing file at the link path
// hides "Add CLI to Path", the custom "notes" mode hides the export item, and with no history log
// there is no "Clear History" and the placeholder shows.
TEST_F(MenuTest, LayoutWithoutSettingsOrHistory) {
  fs::create_directories(fs::path(link_path_).parent_path());
  talvor::testing::WriteAll(link_path_, "");  // the link's path can be examined: no install item
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "model: small\nmodes:\n  - id: notes\n    name: Notes\n");
  rig_.cfg().ReloadNow();
  Build({.settings = false, .history = false});
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"\"Open Config\"", "\"Start Dictation\"",
                                                  "\"Quick Capture\"", "\"Cleanup\" checked", "----",
                                                  "\"Microphone\" ▸", "\"Models\" ▸", "\"History\" ▸",
                                                  "\"Watched Folders\" ▸", "\"Mode\" ▸"}))
      << "custom modes hide the export item";
  EXPECT_EQ(rig_.menu.Find("Clear History"), 0u);
  EXPECT_TRUE(Item("No history yet").visible);
}

// Four capturer states are traced: idle shows Start/Quick Capture enabled, recording shows Stop
// Dictation/Stop Recording, stopped but not idle shows both items disabled with processing tips,
// and SetIdle brings back the first labels.
TEST_F(MenuTest, RefreshFollowsTheCapturer) {
  MenuBuild& m = Build({.trusted = false, .onboarding = true, .onboarding_needed = true});
  const std::string mode = m.modes()->Resolution().effective_mode.name;
  struct Want {
    std::string dictation, dictation_tip, quick, quick_tip;
    bool enabled;
  };
  auto check = [&](const Want& w) {
    m.Refresh();
    const ui::MenuNode dict = Item(w.dictation);
    EXPECT_EQ(dict.tooltip, w.dictation_tip);
    EXPECT_EQ(dict.enabled, w.enabled);
    const ui::MenuNode quick = Item(w.quick);
    EXPECT_EQ(quick.tooltip, w.quick_tip);
    EXPECT_EQ(quick.enabled, w.enabled);
  };
  check({"Start Dictation", "Start recording with " + mode, "Quick Capture",
         "Record a thought or idea directly into history", true});
  // Start and Stop return errors, so a false Start and an ok Stop both mean success.
  ASSERT_FALSE(rig_.capturer().Start());
  check({"Stop Dictation", "Stop recording and transcribe the captured audio", "Stop Recording",
         "Stop the active recording", true});
  ASSERT_TRUE(rig_.capturer().Stop().ok());
  check({"Transcribing…", "Talvor is still processing the last dictation", "Quick Capture",
         "Talvor is still processing the last recording", false});
  rig_.capturer().SetIdle();
  check({"Start Dictation", "Start recording with " + mode, "Quick Capture",
         "Record a thought or idea directly into history", true});
}

// Built untrusted, so no loop reads the toggle queue. Two clicks leave exactly one toggle in it,
// so the queue keeps at most one pending toggle and drops the rest.
TEST_F(MenuTest, StartDictationClicksQueueOneToggleWhileTheLoopIsBusy) {
  MenuBuild& m = Build({.trusted = false, .onboarding = true, .onboarding_needed = true});
  EXPECT_FALSE(m.starter()->started()) << "waiting for trust";
  Click("Start Dictation");
  Click("Start Dictation");
  EXPECT_TRUE(m.queues().toggles.TryRecv().has_value());
  EXPECT_FALSE(m.queues().toggles.TryRecv().has_value());
  // The onboarding test dictation uses the same queue.
  auto toggle = onboarding_.capturer_toggle();
  ASSERT_TRUE(toggle);
  // The onboarding toggle returns an empty error even when its toggle is dropped, so both calls
  // look successful.
  EXPECT_FALSE(toggle());
  EXPECT_FALSE(toggle()) << "a dropped toggle still reports success";
  EXPECT_TRUE(m.queues().toggles.TryRecv().has_value());
  EXPECT_FALSE(m.queues().toggles.TryRecv().has_value());
}

// The fake clock shows the 250 ms delay: 249 ms opens nothing, one more millisecond opens the
// window once. The open error is only logged.
TEST_F(MenuTest, OnboardingWindowOpensAfter250ms) {
  onboarding_.SetOpenError(base::NewError("no browser"));
  LogCapture log;
  Build({.onboarding = true, .onboarding_needed = true});
  rig_.clock.Advance(base::kMillisecond * 249);
  EXPECT_EQ(onboarding_.Count("OpenWindow"), 0);
  rig_.clock.Advance(base::kMillisecond);
  EXPECT_EQ(onboarding_.Count("OpenWindow"), 1);
  EXPECT_TRUE(log.Has("onboarding: open window: no browser"));
}

// Waits for three armed timers before moving the clock. While state.json has no onboarding version
// the one-second tick loads no model. After the version is saved, the next tick fills the slot and
// logs the load.
TEST_F(MenuTest, OnboardingModelPollerReconcilesOnCompletion) {
  rig_.Install("small");
  LogCapture log;
  Build({.onboarding = true, .onboarding_needed = true});
  ASSERT_TRUE(rig_.timers.WaitArmed(3, base::kSecond * 10));
  rig_.clock.Advance(base::kSecond);
  EXPECT_EQ(rig_.slot.Get(), nullptr) << "onboarding still open";
  config::State st;
  st.onboarding_version = 1;
  ASSERT_FALSE(config::SaveState(rig_.cfg().Dir(), st));
  rig_.clock.Advance(base::kSecond);
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return rig_.slot.Get() != nullptr; }));
  ASSERT_TRUE(talvor::testing::WaitUntil([&] { return log.Has("model: loaded after onboarding completion"); }));
}

// A failing install logs the error and leaves the item shown. A later success logs the link path,
// passed through logsafe::Path, and hides the item. Both clicks reach cli_install.
TEST_F(MenuTest, CLIItemInstallsAndHidesItself) {
  cli_error_ = base::NewError("create cli symlink: proc: osascript is not supported on this platform");
  LogCapture log;
  Build();
  Click("Add CLI to Path");
  EXPECT_TRUE(log.Has("cli: symlink failed: create cli symlink: proc: osascript is not supported on this platform"));
  EXPECT_TRUE(Item("Add CLI to Path").visible);
  cli_error_ = {};
  Click("Add CLI to Path");
  EXPECT_TRUE(log.Has("cli: symlink created at " + logsafe::Path(link_path_)));
  EXPECT_FALSE(Item("Add CLI to Path").visible);
  EXPECT_EQ(rig_.events.Matching("cli install").size(), 2u);
}

class CleanupTest : public MenuTest {
 protected:
  // state.json in the config directory is where the cleanup preference is kept as
  // cleanup_disabled.
  std::string StatePath() { return rig_.cfg().Dir() + "/state.json"; }
};

// The flag starts from the saved state: cleanup_disabled true gives CleanupEnabled false and an
// unchecked item. Setting the same value leaves the file's bytes and write time unchanged and logs
// nothing.
TEST_F(CleanupTest, StartsFromStateAndSameValueWritesNothing) {
  config::State st;
  st.cleanup_disabled = true;
  ASSERT_FALSE(config::SaveState(rig_.cfg().Dir(), st));
  MenuBuild& m = Build();
  EXPECT_FALSE(m.CleanupEnabled());
  EXPECT_FALSE(Item("Cleanup").checked);
  const auto before = fs::last_write_time(StatePath());
  const std::string text = talvor::testing::ReadAll(StatePath());
  LogCapture log;
  EXPECT_FALSE(m.SetCleanupEnabled(false));
  EXPECT_EQ(talvor::testing::ReadAll(StatePath()), text);
  EXPECT_EQ(fs::last_write_time(StatePath()), before);
  EXPECT_FALSE(log.HasPrefix("cleanup: "));

  // A real change writes the file, checks the item and logs. The getter and setter handed to the
  // settings service act on the same flag as the menu.
  EXPECT_FALSE(m.SetCleanupEnabled(true));
  EXPECT_TRUE(Item("Cleanup").checked);
  EXPECT_FALSE(config::LoadState(rig_.cfg().Dir()).value().cleanup_disabled);
  EXPECT_TRUE(log.Has("cleanup: enabled"));
  // The settings service reads and sets the same flag.
  const auto installed = settings_.installed();
  EXPECT_TRUE(installed.cleanup_get());
  EXPECT_FALSE(installed.cleanup_set(false));
  EXPECT_FALSE(m.CleanupEnabled());
}

// With state.json made a directory the save fails. The click then leaves the flag and the check
// mark as they were, sends exactly one notification with kCleanupSaveFailed and logs the failure.
TEST_F(CleanupTest, UnwritableStateRollsBackEverything) {
  MenuBuild& m = Build();
  ASSERT_TRUE(m.CleanupEnabled());
  fs::remove(StatePath());
  fs::create_directory(StatePath());  // root is not stopped by permissions; a directory stops it
  LogCapture log;
  Click("Cleanup");
  EXPECT_TRUE(m.CleanupEnabled());
  EXPECT_TRUE(Item("Cleanup").checked);
  EXPECT_TRUE(fs::is_directory(StatePath()));
  EXPECT_EQ(rig_.events.Matching("notify Talvor: Failed"),
            std::vector<std::string>{"notify Talvor: Failed to save cleanup preference."});
  EXPECT_TRUE(log.HasPrefix("cleanup: save failed: "));
  fs::remove(StatePath());
}

// Two threads each make 40 calls with different patterns. Afterwards the flag, the saved file and
// the menu check must all agree, which only holds if each set writes the file and the flag
// together.
TEST_F(CleanupTest, TwoThreadsTogglingLeaveTheFlagEqualToTheFile) {
  MenuBuild& m = Build();
  std::thread a([&] {
    for (int i = 0; i < 40; ++i) (void)m.SetCleanupEnabled(i % 2 == 0);
  });
  std::thread b([&] {
    for (int i = 0; i < 40; ++i) (void)m.SetCleanupEnabled(i % 3 == 0);
  });
  a.join();
  b.join();
  EXPECT_EQ(!config::LoadState(rig_.cfg().Dir()).value().cleanup_disabled, m.CleanupEnabled());
  EXPECT_EQ(Item("Cleanup").checked, m.CleanupEnabled());
}

TEST_F(MenuTest, ModeClickSendsTheIdOfTheClickedMode) {
  // "b"'s name equals "a"'s id: sent as a reference it would select "a".
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "model: small\nmodes:\n  - id: a\n    name: Alpha\n  - id: b\n    name: a\n");
  rig_.cfg().ReloadNow();
  MenuBuild& m = Build({.trusted = false, .onboarding = true, .onboarding_needed = true});
  m.SelectModeNamed("a");
  EXPECT_EQ(m.queues().selections.TryRecv(), std::optional<std::string>("b"));
  m.SelectModeNamed("no such mode");
  EXPECT_FALSE(m.queues().selections.TryRecv().has_value());
}

// One MakeDefault case: the front application's name (empty to test the bundle-id fallback),
// whether notifications are on, the expected item title, and the expected notification prefixes
// (none when notifications are off).
struct DefaultRow {
  std::string name;
  bool notifications;
  std::string item;
  std::vector<std::string> notes;
};

class MakeDefaultTest : public MenuTest, public ::testing::WithParamInterface<DefaultRow> {};

// The override is made by id, then Refresh shows the item. MakeDefault must bind the application
// to "email", so the resolution turns to "auto" with no override and the item disappears.
TEST_P(MakeDefaultTest, PersistsTheModeForTheFrontApplication) {
  const DefaultRow& row = GetParam();
  // The application is bound to "notes"; choosing "email" by hand while it is in front makes
  // an override that can be kept.
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            std::string("model: small\nnotifications_enabled: ") +
                                (row.notifications ? "true" : "false") +
                                "\nmodes:\n  - id: notes\n    name: Notes\n"
                                "    apps: [{bundle_id: com.example.mail}]\n"
                                "  - id: email\n    name: Email\n");
  rig_.cfg().ReloadNow();
  front_ = AppOf("com.example.mail", row.name);
  MenuBuild& m = Build({.history = false, .trusted = false, .onboarding = true, .onboarding_needed = true});
  ASSERT_TRUE(m.modes()->SetManualByID("email"));
  const mode::Mode first = m.modes()->Resolution().manual_mode;
  m.Refresh();
  ASSERT_TRUE(m.modes()->Resolution().persistence_available);
  EXPECT_TRUE(Item(row.item).visible);
  m.MakeDefault();
  std::vector<std::string> want;
  // Each expected notification is prefix + mode name + " for " + row name. For the unnamed row the
  // item title falls back to the bundle id, while the expected text ends with the empty name.
  for (const auto& n : row.notes) want.push_back(n + first.name + " for " + row.name);
  EXPECT_EQ(rig_.events.Matching("notify Talvor: Saved"), want);
  const appmode::Resolution after = m.modes()->Resolution();
  EXPECT_FALSE(after.override_active) << "the override gave way to the binding";
  EXPECT_EQ(after.source_kind, "auto");
  EXPECT_EQ(after.effective_mode.id, "email") << "the application is now bound to the chosen mode";
  EXPECT_EQ(rig_.menu.Find(row.item), 0u) << "nothing left to make default";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MakeDefaultTest,
    ::testing::Values(DefaultRow{"Mail", true, "Make default for Mail", {"notify Talvor: Saved "}},
                      DefaultRow{"", true, "Make default for com.example.mail", {"notify Talvor: Saved "}},
                      DefaultRow{"Mail", false, "Make default for Mail", {}}),
    [](const auto& info) {
      return std::string(info.param.name.empty() ? "Unnamed" : "Named") +
             (info.param.notifications ? "Notified" : "Silent");
    });

// An unknown id must leave config.yaml byte for byte as it was. The known, disabled "inbox"
// becomes enabled once the file is reloaded.
TEST_F(MenuTest, WatchedFolderToggleFlipsAKnownFolderOnly) {
  fs::create_directories(talvor::testing::TempHome() + "/inbox");
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "model: small\nwatch_folders:\n  - id: inbox\n    name: Inbox\n    path: " +
                                talvor::testing::TempHome() + "/inbox\n    enabled: false\n");
  rig_.cfg().ReloadNow();
  MenuBuild& m = Build();
  const std::string before = talvor::testing::ReadAll(rig_.cfg().Dir() + "/config.yaml");
  m.ToggleWatchFolder("unknown");
  EXPECT_EQ(talvor::testing::ReadAll(rig_.cfg().Dir() + "/config.yaml"), before);
  m.ToggleWatchFolder("inbox");
  rig_.cfg().ReloadNow();
  const auto folders = rig_.cfg().WatchFolders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].enabled);
}

// An added entry replaces the placeholder after RefreshHistory, and clicking it writes the
// clipboard once. ClearHistory logs and brings the placeholder back.
TEST_F(MenuTest, HistoryRefreshAndClear) {
  MenuBuild& m = Build();
  history::Entry e;
  e.processed_text = "Buy oat milk";
  e.mode_name = "Standard";
  ASSERT_TRUE(rig_.history()->Add(e, 100).ok());
  m.RefreshHistory();
  EXPECT_TRUE(Item("Buy oat milk").visible);
  EXPECT_FALSE(Item("No history yet").visible);
  Click("Buy oat milk");
  EXPECT_EQ(rig_.events.Matching("clipboard write").size(), 1u);
  // The other services' history hooks refresh the same submenu.
  ASSERT_TRUE(upload_history_changed_);
  LogCapture log;
  m.ClearHistory();
  EXPECT_TRUE(log.Has("history: cleared"));
  EXPECT_TRUE(Item("No history yet").visible);
  EXPECT_FALSE(Item("Buy oat milk").visible);
}

// The first application comes from frontmost_now. Calling the saved watch callback moves the
// controller to the new application without removing "Start Dictation".
TEST_F(MenuTest, FrontmostChangesReachTheControllerAndTheMenu) {
  MenuBuild& m = Build({.trusted = false, .onboarding = true, .onboarding_needed = true});
  EXPECT_EQ(m.modes()->Resolution().current_app.bundle_id, "com.example.mail");
  ASSERT_TRUE(front_changed_);
  front_changed_(AppOf("com.example.notes", "Notes"));
  EXPECT_EQ(m.modes()->Resolution().current_app.bundle_id, "com.example.notes");
  EXPECT_TRUE(Item("Start Dictation").visible);
}

// The installed "small" file differs from the remote size 123, so the check marks the Models
// parent with "●", marks the model's item as updatable, and notifies at least once even though
// notifications are off in the config.
TEST_F(MenuTest, UpdateCheckNotifiesEvenWithNotificationsOff) {
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "model: small\nmodels_dir: \"" + rig_.models_dir +
                                "\"\nnotifications_enabled: false\n");
  rig_.cfg().ReloadNow();
  rig_.Install("small");
  remote_sizes_["small"] = 123;  // differs from the installed file
  MenuBuild& m = Build();
  m.CheckModelUpdates();
  EXPECT_EQ(rig_.menu.Item(m.model_menu()->parent()).title, "Models ●");
  EXPECT_EQ(rig_.menu.Item(m.model_menu()->item("small")).title,
            ui::modelItemTitle("small", true, true, "small"));
  EXPECT_GE(rig_.events.Matching("notify Talvor: " + std::string(kModelUpdatesAvailable)).size(), 1u);
}

}  // namespace
}  // namespace talvor::app
