/*
 * Drives the model-selection functions against a ModelRig that records loads, downloads,
 * notifications and progress titles as event strings, which each test filters by prefix. The
 * ModelSelect cases click a menu item with handleModelSelect and check the configured model, the
 * slot, the notifications and the redrawn item titles. The recovery cases call
 * reconcileModelMenuAndTranscriber with a loader told to fail, to race another thread, or to lose
 * its file first. The last two suites call modelMenuStatuses and quarantineUnreadableModel
 * directly.
 */
#include "app/model_selection.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

#include "app/model_rig.h"
#include "base/oserror.h"
#include "logsafe/logsafe.h"
#include "testing/log_capture.h"

namespace talvor::app {
namespace {

namespace fs = std::filesystem;
using talvor::testing::LogCapture;

// An English-only catalog id; switching to it from the multilingual "small" is the case the first
// test expects the tray menu to refuse.
const std::string kEnglish = "distil-large-v3.5-q5_0";

// The fixture holds only the rig; each TEST_F below gets a newly constructed one.
class ModelSelectTest : public ::testing::Test {
 protected:
  rig::ModelRig rig_;
};

TEST_F(ModelSelectTest, EnglishOnlySwitchFromAMultilingualModelIsBlocked) {
  rig_.LoadModelConfig("small");
  rig_.MakeModelMenu();
  rig_.Install("tiny");  // after the menu was drawn: only a redraw shows it
  LogCapture log;
  handleModelSelect(kEnglish, rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  // The refusal is logged with both the current and the requested id, and the user is pointed to
  // Settings instead of being switched.
  EXPECT_TRUE(log.Has("models: blocked tray menu switch from small to English-only model " + kEnglish));
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{
                "notify Switch to an English-only model from Settings to review compatibility changes."});
  // Tiny shows as installed, so even a refused switch redraws the menu; small stays the current
  // model in the title.
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", true, false, "small"));
  EXPECT_TRUE(rig_.events.Matching("download").empty());
  EXPECT_EQ(rig_.ConfiguredModel(), "small");
}

TEST_F(ModelSelectTest, InstalledModelIsWrittenToTheConfigurationAndNotLoaded) {
  rig_.LoadModelConfig("small");
  rig_.Install("tiny");
  rig_.MakeModelMenu();
  // With the file already present the click only writes the configuration, so no load, download or
  // notification is recorded.
  handleModelSelect("tiny", rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  EXPECT_EQ(rig_.ConfiguredModel(), "tiny");
  EXPECT_EQ(rig_.slot.Get(), nullptr) << "the configuration change loads it";
  EXPECT_TRUE(rig_.events.Matching("load ").empty());
  EXPECT_TRUE(rig_.events.Matching("download").empty());
  EXPECT_TRUE(rig_.events.Matching("notify").empty());
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", true, false, "tiny"));
}

TEST_F(ModelSelectTest, MissingModelIsDownloadedWithProgressThenLoadedIntoTheEmptySlot) {
  rig_.LoadModelConfig("small");
  rig_.MakeModelMenu();
  LogCapture log;
  // With no file the click downloads, writes the configuration and, because the slot is empty,
  // loads the new file itself.
  handleModelSelect("tiny", rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  // The halfway events carry the item title shown during the download: exactly one, with the
  // hourglass, the model's label and 50%.
  EXPECT_EQ(rig_.events.Matching("halfway "),
            std::vector<std::string>{"halfway ⏳ " + ui::modelLabel("tiny") + " 50%"});
  ASSERT_NE(rig_.slot.Get(), nullptr);
  // Exactly one load, of the path the models package resolves for tiny in the rig's directory.
  EXPECT_EQ(rig_.recogniser.events(),
            std::vector<std::string>{"load " + models::ResolvePath(rig_.models_dir, "tiny")});
  EXPECT_TRUE(log.Has("models: downloading tiny"));
  EXPECT_TRUE(log.Has("models: loaded tiny after first download"));
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{"notify " + models::DisplayName("tiny") + " downloaded and ready"});
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", true, false, "tiny"));
  EXPECT_EQ(rig_.ConfiguredModel(), "tiny");
}

TEST_F(ModelSelectTest, DownloadWithAModelLoadedLeavesTheSlotToTheChange) {
  rig_.LoadModelConfig("small");
  rig_.LoadModel();
  auto before = rig_.slot.Get();
  rig_.MakeModelMenu();
  // A slot that already holds a model is not replaced here: the configuration is rewritten and the
  // slot is left for the configuration change.
  handleModelSelect("tiny", rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  EXPECT_EQ(rig_.slot.Get(), before);
  EXPECT_TRUE(rig_.events.Matching("load ").empty());
  EXPECT_EQ(rig_.ConfiguredModel(), "tiny");
}

TEST_F(ModelSelectTest, FailedDownloadNotifiesAndChangesNothing) {
  rig_.LoadModelConfig("small");
  rig_.MakeModelMenu();
  // The download error's text is passed through unchanged into both the notification and the log
  // line.
  rig_.download_error = base::NewError("models: download tiny: HTTP 404");
  LogCapture log;
  handleModelSelect("tiny", rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{"notify Download failed: models: download tiny: HTTP 404"});
  EXPECT_TRUE(log.Has("models: download tiny failed: models: download tiny: HTTP 404"));
  EXPECT_EQ(rig_.slot.Get(), nullptr);
  EXPECT_EQ(rig_.ConfiguredModel(), "small");
  // Tiny stays not installed and small stays current in the redrawn title.
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", false, false, "small"));
}

TEST_F(ModelSelectTest, LoadFailureAfterTheDownloadNotifies) {
  rig_.LoadModelConfig("small");
  rig_.MakeModelMenu();
  // The download succeeds but the load fails, so the slot stays empty and the one notification
  // carries the load error's text.
  rig_.recogniser.FailLoad("bad magic");
  LogCapture log;
  handleModelSelect("tiny", rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  EXPECT_EQ(rig_.slot.Get(), nullptr);
  const auto notes = rig_.events.Matching("notify ");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("notify Download complete but model failed to load: ")) << notes[0];
  EXPECT_NE(notes[0].find("bad magic"), std::string::npos);
  EXPECT_FALSE(log.HasPrefix("models: loaded "));
}

TEST_F(ModelSelectTest, FailedConfigurationWriteAfterDownloadLoadsNothing) {
  rig_.LoadModelConfig("small");
  rig_.MakeModelMenu();
  // The model line cannot be rewritten once config.yaml is a directory.
  const std::string path = rig_.cfg().Dir() + "/config.yaml";
  fs::remove(path);
  fs::create_directory(path);
  LogCapture log;
  // SetModel failing after the download is logged; the file is not loaded since the configuration
  // still names small, yet the user is still told the download is ready.
  handleModelSelect("tiny", rig_.cfg(), *rig_.model_menu, rig_.slot, rig_.Env());
  EXPECT_TRUE(log.HasPrefix("models: SetModel tiny after download: "));
  EXPECT_EQ(rig_.slot.Get(), nullptr) << "the configuration does not name the downloaded model";
  EXPECT_TRUE(rig_.events.Matching("load ").empty());
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{"notify " + models::DisplayName("tiny") + " downloaded and ready"});
  // Tiny now shows installed while small remains current.
  EXPECT_EQ(rig_.ItemTitle("tiny"), ui::modelItemTitle("tiny", true, false, "small"));
  // Removes the directory left in place of config.yaml.
  fs::remove(path);
}

// Reuses the rig fixture under its own suite name for the recovery cases.
class ModelRecoveryTest : public ModelSelectTest {};

TEST_F(ModelRecoveryTest, UnloadableFileIsMovedAsideAndShownAsNotInstalled) {
  rig_.LoadModelConfig("small");
  const std::string path = rig_.Install("small");
  rig_.MakeModelMenu();
  ASSERT_EQ(rig_.ItemTitle("small"), ui::modelItemTitle("small", true, false, "small"));
  // The file exists and is shown installed, but its load fails, which is the path that moves it
  // aside.
  rig_.recogniser.FailLoad("not a model");
  LogCapture log;
  reconcileModelMenuAndTranscriber(rig_.cfg(), rig_.model_menu.get(), rig_.slot,
                                   kModelReasonOnboarding, rig_.Env());
  // The expected name is built from the rig's clock in Unix seconds, the form
  // quarantineUnreadableModel gives.
  const std::string moved = fmt::format("{}.invalid-{}", path, rig_.clock.Now().Unix());
  EXPECT_TRUE(fs::exists(moved));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(rig_.slot.Get(), nullptr);
  EXPECT_EQ(rig_.ItemTitle("small"), ui::modelItemTitle("small", false, false, "small"));
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{"notify Selected model couldn't be loaded and was moved aside. "
                                     "Download it again from the Models menu."});
  // Log lines give the new path through logsafe::Path and name the reason passed to reconcile.
  EXPECT_TRUE(log.Has("model: moved unreadable model aside after onboarding completion: " +
                              logsafe::Path(moved)));
  EXPECT_TRUE(log.HasPrefix("model: load after onboarding completion failed: "));
  // The directory scan, not only the redrawn menu, reports the entry at index 1 as not installed
  // once the file carries the .invalid suffix.
  EXPECT_EQ(models::LocalStatuses(rig_.models_dir)[1].installed, false);
}

TEST_F(ModelRecoveryTest, FileThatVanishedBeforeTheMoveAsksForADownload) {
  rig_.LoadModelConfig("small");
  rig_.Install("small");
  rig_.MakeModelMenu();
  rig_.recogniser.FailLoad("not a model");
  // Removes the file just before the failing load, so the later rename finds nothing and the
  // notification drops the moved-aside wording.
  rig_.before_load = [](const std::string& p) { fs::remove(p); };
  LogCapture log;
  reconcileModelMenuAndTranscriber(rig_.cfg(), rig_.model_menu.get(), rig_.slot,
                                   kModelReasonConfigChange, rig_.Env());
  EXPECT_EQ(rig_.events.Matching("notify "),
            std::vector<std::string>{
                "notify Selected model couldn't be loaded. Re-download it from the Models menu."});
  EXPECT_TRUE(log.HasPrefix("model: could not move unreadable model aside after config change: "));
}

TEST_F(ModelRecoveryTest, ReconcileFillsAnEmptySlotOnceAndSkipsAMissingFile) {
  rig_.LoadModelConfig("small");
  LogCapture log;
  // A configured model with no file: reconcile skips the load, and with no menu given it touches
  // no menu.
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, kModelReasonOnboarding, rig_.Env());
  EXPECT_EQ(rig_.slot.Get(), nullptr);
  EXPECT_TRUE(rig_.events.Matching("load ").empty()) << "no file, no load";

  rig_.Install("small");
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, kModelReasonOnboarding, rig_.Env());
  ASSERT_NE(rig_.slot.Get(), nullptr);
  EXPECT_TRUE(log.Has("model: loaded after onboarding completion"));
  // A third call finds the slot full and loads nothing more.
  reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, kModelReasonOnboarding, rig_.Env());
  EXPECT_EQ(rig_.events.Matching("load ").size(), 1u) << "a full slot is left alone";
}

TEST_F(ModelRecoveryTest, TwoConcurrentFillsLeaveOneTranscriber) {
  rig_.LoadModelConfig("small");
  rig_.Install("small");
  // Both loads are under way before either returns.
  std::barrier both(2);
  // Each load waits on the barrier until the other thread's load has started, so both transcribers
  // exist before either fill; one fill wins and the loser closes its own.
  rig_.before_load = [&](const std::string&) { both.arrive_and_wait(); };
  std::thread a([&] { reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, "a", rig_.Env()); });
  std::thread b([&] { reconcileModelMenuAndTranscriber(rig_.cfg(), nullptr, rig_.slot, "b", rig_.Env()); });
  a.join();
  b.join();
  ASSERT_NE(rig_.slot.Get(), nullptr);
  EXPECT_EQ(rig_.recogniser.loads(), 2);
  EXPECT_EQ(rig_.recogniser.live_models(), 1) << "the loser closed its own";
}

// With an empty directory nothing is installed on disk, so any installed entry can only come from
// the downloaded id.
TEST(ModelStatusesTest, JustDownloadedIsMarkedAndUnknownIdsChangeNothing) {
  const std::string dir = talvor::testing::TempHome() + "/statuses";
  fs::create_directories(dir);
  const auto plain = models::LocalStatuses(dir);
  // An id not in the catalog marks nothing.
  const auto unknown = modelMenuStatuses(dir, "no-such-model");
  ASSERT_EQ(unknown.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(unknown[i].installed, plain[i].installed);
  const auto marked = modelMenuStatuses(dir, "small");
  for (std::size_t i = 0; i < marked.size(); ++i) {
    EXPECT_EQ(marked[i].installed, marked[i].size == "small") << marked[i].size;
  }
}

// With the default system clock, moving aside a path that does not exist fails with a not-exists
// error.
TEST(QuarantineTest, MissingFileIsAnError) {
  auto r = quarantineUnreadableModel(talvor::testing::TempHome() + "/none.bin");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::IsNotExist(r.error())) << r.error().message();
}

}  // namespace
}  // namespace talvor::app
