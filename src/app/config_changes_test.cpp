/*
 * Drives handleConfigChange and ModelChanger against the model rig, whose fakes record effects as
 * named events, log lines and calls. Deps wires every optional dependency to a recorder, so a test
 * can compare the exact effects of one flag. Settle drains the worker group so that spawned work
 * has finished before the checks. ModelChangeTest starts from a configuration naming the tiny
 * model and covers the download, swap, failure and overtaking paths.
 */
#include "app/config_changes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/model_rig.h"
#include "config/keynames.h"
#include "testing/gate.h"
#include "testing/log_capture.h"
#include "testing/recording_services.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using talvor::testing::LogCapture;

class ChangeTest : public ::testing::Test {
 protected:
  void SetUp() override { Prepare("smart_paste: false\n"); }

  // The modes are built from the loaded configuration, and the watch-folder menu starts empty with
  // a callback that does nothing.
  void Prepare(const std::string& yaml) {
    rig_.LoadConfig(yaml);
    rig_.MakeModes(rig_.cfg().Modes());
    watch_menu_ = rig_.tray.AddWatchFolderMenu({}, [](const std::string&) {});
  }

  // Created once and shared by every Deps() call, because generation numbers only order changes
  // that go through the same changer.
  ModelChanger& Changer() {
    if (!changer_) {
      changer_ = std::make_unique<ModelChanger>(ModelChangeDeps{
          .cfg = &rig_.cfg(),
          .slot = &rig_.slot,
          .model_menu = rig_.model_menu.get(),
          .modes = rig_.modes.get(),
          .menu_refresh = [this] { rig_.events.Add("menu refresh"); },
          .workers = &rig_.workers,
          .env = rig_.Env(),
      });
    }
    return *changer_;
  }

  // Every callback turns its effect into a rig event. The LLM clients are left null, so the
  // handler falls back to the defaults.
  ConfigChangeDeps Deps() {
    auto add = [this](std::string e) { rig_.events.Add(std::move(e)); };
    return {
        .cfg = &rig_.cfg(),
        .hotkeys = rig_.hotkeys.get(),
        .batch = &batch_,
        .watch = &watch_,
        .settings = &settings_,
        .modes = rig_.modes.get(),
        .menu_refresh = [add] { add("menu refresh"); },
        .selections = selections_,
        .export_visible = [add](bool v) { add(v ? "export shown" : "export hidden"); },
        .watch_menu = watch_menu_.get(),
        .display =
            {
                .tray_visible = [add](bool v) { add(v ? "tray visible" : "tray hidden"); },
                .tray_style = [add](const std::string& s) { add("tray style " + s); },
                .hud_enabled = [add](bool v) { add(v ? "hud enabled" : "hud disabled"); },
                .hud_layout = [add](const std::string& s) { add("hud layout " + s); },
                .hud_style = [add](const std::string& s) { add("hud style " + s); },
            },
        .slot = &rig_.slot,
        .models = &Changer(),
        .workers = &rig_.workers,
    };
  }
  // An empty result from Drain is required, meaning all spawned work finished within 30 s.
  void Settle() { ASSERT_TRUE(rig_.workers.Drain(base::kSecond * 30).empty()); }

  rig::ModelRig rig_;
  talvor::testing::RecordingBatchService batch_;
  talvor::testing::RecordingWatchFolderManager watch_;
  talvor::testing::RecordingSettingsService settings_;
  // Capacity 4: the queue test fills it with four sends before the reload.
  base::Chan<std::string> selections_{4};
  std::shared_ptr<ui::WatchFolderMenu> watch_menu_;
  std::unique_ptr<ModelChanger> changer_;
};

// The display and menu effects of each flag, and nothing else.
TEST_F(ChangeTest, EachDisplayFlagHasExactlyItsEffects) {
  struct Row {
    const char* name;
    std::function<void(config::ChangeEvent&)> set;
    std::vector<std::string> events;
  };
  // The tray style is the only display change that also refreshes the menu. With both a menu-bar
  // change and a tray-style change, the refresh still comes once and last. A time-out change with
  // an empty slot has no effect at all.
  const std::vector<Row> rows = {
      {"hud style alone", [](auto& e) { e.hud_style = "bars", e.hud_style_changed = true; }, {"hud style bars"}},
      {"hud layout", [](auto& e) { e.hud_layout = "compact", e.hud_layout_changed = true; }, {"hud layout compact"}},
      {"hud visibility", [](auto& e) { e.show_recording_hud = false, e.show_recording_hud_changed = true; }, {"hud disabled"}},
      {"tray style", [](auto& e) { e.tray_style = "minimal", e.tray_style_changed = true; },
       {"tray style minimal", "menu refresh"}},
      {"menu bar and tray style",
       [](auto& e) {
         e.show_menu_bar = false, e.show_menu_bar_changed = true;
         e.tray_style = "icon", e.tray_style_changed = true;
       },
       {"tray hidden", "tray style icon", "menu refresh"}},
      {"language", [](auto& e) { e.language = "de", e.language_changed = true; }, {"menu refresh"}},
      {"unload time-out with an empty slot", [](auto& e) { e.unload_timeout = 5, e.unload_timeout_changed = true; }, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    config::ChangeEvent ev;
    row.set(ev);
    // Events pile up across rows, so only those added by this row are compared.
    const auto before = rig_.events.events().size();
    LogCapture log;
    handleConfigChange(Deps(), ev);
    Settle();
    const auto all = rig_.events.events();
    EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), row.events);
    EXPECT_TRUE(batch_.Calls().empty());
    EXPECT_TRUE(watch_.Calls().empty());
    EXPECT_TRUE(settings_.Calls().empty());
    EXPECT_FALSE(selections_.TryRecv().has_value());
    EXPECT_FALSE(log.HasPrefix("config: hotkeys reloaded"));
    EXPECT_FALSE(log.HasPrefix("config: model unload timeout"));
  }
}

TEST_F(ChangeTest, LanguageGoesToTheModeController) {
  config::ChangeEvent ev;
  ev.language = "de";
  ev.language_changed = true;
  LogCapture log;
  handleConfigChange(Deps(), ev);
  EXPECT_TRUE(log.Has("config: primary language updated to de"));
  EXPECT_EQ(rig_.modes->Resolution().effective_mode.language, "de");
}

// Only the quick-capture flag is set, yet all six bindings are taken again from the reloaded file.
TEST_F(ChangeTest, QuickCaptureBindingAloneRebindsAllSix) {
  rig_.MakeHotkeys();
  const int before = rig_.registrar.Registrations();
  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "smart_paste: false\nhotkeys:\n  quick_capture: ctrl+shift+q\n");
  rig_.cfg().ReloadNow();
  config::ChangeEvent ev;
  ev.quick_capture_changed = true;
  LogCapture log;
  handleConfigChange(Deps(), ev);
  EXPECT_TRUE(log.Has("config: hotkeys reloaded"));
  // Every press binding is taken again from the configuration (the rig started with other
  // mode and settings keys); the quick-capture combination goes to the key monitors.
  const config::Combos combos = rig_.cfg().Combos();
  ASSERT_TRUE(combos.settings.IsEmpty());
  // Two new registrations, for toggle and mode; the settings combination is empty, so it is not
  // registered.
  EXPECT_EQ(rig_.registrar.Registered(), (std::vector<config::Combo>{combos.toggle, combos.mode}));
  EXPECT_EQ(rig_.registrar.Registrations(), before + 2);
  EXPECT_TRUE(currentHotkeyCombos(rig_.cfg()).quick_capture.is_combo);
  EXPECT_EQ(currentHotkeyCombos(rig_.cfg()).quick_capture.text, rig_.cfg().QuickCapture());
  EXPECT_TRUE(rig_.events.Matching("menu refresh").empty());
}

TEST_F(ChangeTest, LLMChangeReachesTheThreeSetters) {
  config::ChangeEvent ev;
  ev.llm_settings_changed = true;
  LogCapture log;
  handleConfigChange(Deps(), ev);
  const LLMSetup s = resolveLLMSetup(rig_.cfg());
  // The expected call text is built the way the recorders print it, with " none " when no
  // processor is resolved.
  const std::string tail = std::string(s.processor ? " processor " : " none ") + s.default_prompt +
                           " " + s.provider + " " + s.model;
  EXPECT_EQ(batch_.Calls(), std::vector<std::string>{"SetLLMConfig" + tail});
  EXPECT_EQ(watch_.Calls(), std::vector<std::string>{"SetReprocessConfig" + tail});
  EXPECT_EQ(settings_.Calls(), std::vector<std::string>{"SetReprocessConfig" + tail});
  EXPECT_TRUE(log.Has("config: LLM settings reloaded"));

  // Without a settings service the other two still get it.
  ConfigChangeDeps deps = Deps();
  // In the second call batch and watch see the change again, while the settings service stays at
  // its first call.
  deps.settings = nullptr;
  handleConfigChange(deps, ev);
  EXPECT_EQ(batch_.Count("SetLLMConfig"), 2);
  EXPECT_EQ(settings_.Count("SetReprocessConfig"), 1);
}

TEST_F(ChangeTest, ModesQueueAReloadAndShowTheExportItemWithoutCustomModes) {
  config::ChangeEvent ev;
  ev.modes_changed = true;
  handleConfigChange(Deps(), ev);
  Settle();
  // The first configuration has no custom modes, so the export item is shown; once a custom mode
  // is written, it is hidden.
  EXPECT_EQ(selections_.TryRecv(), std::optional<std::string>(""));
  EXPECT_EQ(rig_.events.Matching("export"), std::vector<std::string>{"export shown"});

  talvor::testing::WriteAll(rig_.cfg().Dir() + "/config.yaml",
                            "modes:\n  - id: notes\n    name: Notes\n");
  rig_.cfg().ReloadNow();
  handleConfigChange(Deps(), ev);
  Settle();
  EXPECT_EQ(rig_.events.Matching("export"), (std::vector<std::string>{"export shown", "export hidden"}));
}

// With the queue full, the handler returns while one worker sits blocked in Send. The empty reload
// string arrives after the four queued items.
TEST_F(ChangeTest, ModeReloadWaitsForRoomOnTheQueue) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(selections_.TrySend("busy"));
  config::ChangeEvent ev;
  ev.modes_changed = true;
  handleConfigChange(Deps(), ev);  // returns though the queue is full
  EXPECT_EQ(rig_.workers.Running(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(selections_.Recv(), std::optional<std::string>("busy"));
  EXPECT_EQ(selections_.Recv(), std::optional<std::string>(""));
  Settle();
}

TEST_F(ChangeTest, WatchedFoldersRebuildTheMenuThenUpdateTheManager) {
  config::ChangeEvent ev;
  ev.watch_folders_changed = true;
  // The menu is rebuilt with both folders even though the manager's update then fails and the
  // failure is only logged.
  ev.watch_folders = {{.id = "a", .name = "A", .path = "/tmp/a", .enabled = true},
                      {.id = "b", .name = "B", .path = "/tmp/b"}};
  watch_.SetUpdateError(base::NewError("watch: no such folder"));
  LogCapture log;
  handleConfigChange(Deps(), ev);
  EXPECT_EQ(watch_.Calls(), std::vector<std::string>{"UpdateFolders a,b"});
  EXPECT_EQ(watch_menu_->count(), 2u);
  EXPECT_TRUE(log.Has("watch folders: update failed: watch: no such folder"));
}

TEST_F(ChangeTest, UnloadTimeoutReachesALoadedTranscriber) {
  rig_.LoadModelConfig("small");
  rig_.Install("small");
  // The slot is filled first because the time-out reaches only a transcriber that is already held.
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, "test", rig_.Env());
  ASSERT_NE(rig_.slot.Get(), nullptr);
  config::ChangeEvent ev;
  ev.unload_timeout = 7;
  ev.unload_timeout_changed = true;
  LogCapture log;
  handleConfigChange(Deps(), ev);
  Settle();
  EXPECT_TRUE(log.Has("config: model unload timeout updated to 7s"));
}

class ModelChangeTest : public ChangeTest {
 protected:
  void SetUp() override {
    rig_.LoadModelConfig("tiny");
    rig_.MakeModes(rig_.cfg().Modes());
    rig_.MakeModelMenu();
  }
  void ChangeTo(const std::string& id) {
    config::ChangeEvent ev;
    // The event carries the resolved path under the rig's models directory, while the
    // configuration keeps naming tiny.
    ev.model = models::ResolvePath(rig_.models_dir, id);
    ev.model_changed = true;
    handleConfigChange(Deps(), ev);
  }
};

// Tiny is not installed, so the change downloads it, reports progress at 50% on the model menu,
// loads it and refreshes the menu once.
TEST_F(ModelChangeTest, MissingFileIsDownloadedThenLoaded) {
  LogCapture log;
  ChangeTo("tiny");
  Settle();
  const std::string display = models::DisplayName("tiny");
  EXPECT_EQ(rig_.events.Matching("notify "),
            (std::vector<std::string>{"notify Downloading " + display + " model…",
                                      "notify " + display + " downloaded and ready"}));
  EXPECT_EQ(rig_.events.Matching("halfway "),
            std::vector<std::string>{"halfway ⏳ " + ui::modelLabel("tiny") + " 50%"});
  ASSERT_NE(rig_.slot.Get(), nullptr);
  EXPECT_TRUE(log.Has("config: model tiny not found — downloading"));
  EXPECT_TRUE(log.Has("config: loading new model: tiny"));
  EXPECT_TRUE(log.Has("config: model loaded: tiny"));
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", true, false, "tiny"));
  EXPECT_EQ(rig_.events.Matching("menu refresh").size(), 1u);
}

TEST_F(ModelChangeTest, LoadedTranscriberSwapsToTheNewFile) {
  rig_.Install("tiny");
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, "test", rig_.Env());
  auto before = rig_.slot.Get();
  ASSERT_NE(before, nullptr);
  rig_.Install("small");
  LogCapture log;
  ChangeTo("small");
  Settle();
  EXPECT_EQ(rig_.slot.Get(), before) << "the same transcriber, another model";
  const auto ev = rig_.recogniser.events();
  ASSERT_GE(ev.size(), 3u);
  // The new file is loaded before the old one is freed. The log names tiny because the run reads
  // the configured size, which this event did not change.
  EXPECT_EQ(ev[ev.size() - 2], "load " + models::ResolvePath(rig_.models_dir, "small"));
  EXPECT_EQ(ev.back(), "free " + models::ResolvePath(rig_.models_dir, "tiny"));
  EXPECT_TRUE(log.Has("config: model swapped to tiny")) << "the id the configuration names";
}

// After the download error the slot stays empty and there is no load and no refresh. The menu
// title is still updated by the scoped final step.
TEST_F(ModelChangeTest, FailedDownloadChangesNothingButTheMenu) {
  rig_.download_error = base::NewError("models: offline");
  LogCapture log;
  ChangeTo("tiny");
  Settle();
  EXPECT_EQ(rig_.slot.Get(), nullptr);
  EXPECT_TRUE(rig_.events.Matching("load ").empty());
  EXPECT_EQ(rig_.events.Matching("notify ").back(), "notify Download failed: models: offline");
  EXPECT_TRUE(log.Has("config: model download failed: models: offline"));
  EXPECT_TRUE(rig_.events.Matching("menu refresh").empty());
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", false, false, "tiny"))
      << "the final refresh ran";
}

TEST_F(ModelChangeTest, UnloadableNewFileIsMovedAsideAndTheOldModelStays) {
  rig_.Install("tiny");
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, "test", rig_.Env());
  auto before = rig_.slot.Get();
  const std::string small = rig_.Install("small");
  rig_.recogniser.FailLoad("bad file");
  LogCapture log;
  ChangeTo("small");
  Settle();
  EXPECT_EQ(rig_.slot.Get(), before);
  // The file is renamed to its path plus ".invalid-" and the rig clock's Unix time, and the old
  // transcriber stays in the slot.
  EXPECT_TRUE(fs::exists(fmt::format("{}.invalid-{}", small, rig_.clock.Now().Unix())));
  EXPECT_TRUE(log.HasPrefix("model: load after config change swap failed: "));
  EXPECT_EQ(rig_.events.Matching("menu refresh").size(), 1u) << "the worker goes on to the refresh";
}

TEST_F(ModelChangeTest, QuickChangesWithASlowLoaderEndWithTheLastModel) {
  for (const char* id : {"tiny", "small", "medium"}) rig_.Install(id);
  talvor::testing::Gate open;
  std::atomic<int> loads{0};
  // Only the first load blocks on the gate.
  rig_.before_load = [&](const std::string&) {
    if (loads.fetch_add(1) == 0) open.Wait();
  };
  ChangeTo("tiny");
  // Waiting for the first load keeps the first run inside its load, instead of being stale on
  // entry, when the later changes arrive.
  ASSERT_TRUE(rig_.events.WaitFor("load "));
  ChangeTo("small");
  ChangeTo("medium");
  open.Open();
  Settle();
  const auto ev = rig_.recogniser.events();
  // Small is stale as soon as it gets the mutex. Tiny finishes loading, finds itself overtaken and
  // is closed. Medium then fills the empty slot.
  const std::vector<std::string> want = {
      "load " + models::ResolvePath(rig_.models_dir, "tiny"),
      "free " + models::ResolvePath(rig_.models_dir, "tiny"),
      "load " + models::ResolvePath(rig_.models_dir, "medium"),
  };
  EXPECT_EQ(ev, want) << "the overtaken changes were dropped, the first one's transcriber closed";
  EXPECT_EQ(rig_.recogniser.live_models(), 1);
  ASSERT_NE(rig_.slot.Get(), nullptr);
}

}  // namespace
}  // namespace talvor::app
