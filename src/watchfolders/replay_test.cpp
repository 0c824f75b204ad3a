/*
 * Tests how the watch-folder manager replays a folder's history through the batch runner, both
 * manually through ReplayFolder and as a model replay started by a changed folder in
 * UpdateFolders. A recording runner captures each batch's file specs, and a scripted history
 * supplies four entries, including one with no path and an older take of the same source. The
 * tests check refusals and early failures, which entries are chosen, how ids, paths and model
 * references are trimmed and derived, and which selectors each replay carries.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fake_timers.h"
#include "config/manager.h"
#include "testing/temp_home.h"
#include "watchfolders/manager.h"
#include "watchfolders/test_doubles.h"

namespace talvor::watchfolders {
namespace {

// Minimal saved entry for folder "inbox"; snapshot ids 100 + id and 200 + id let tests match a
// job's snapshots to its entry.
history::Entry Saved(int64_t id, std::string path) {
  history::Entry e;
  e.id = id;
  e.mode_snapshot_id = 100 + id;
  e.replacement_snapshot_id = 200 + id;
  e.ingestion.source_media_path = std::move(path);
  e.ingestion.watch_folder_id = "inbox";
  return e;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cfg = config::Manager::Load(talvor::testing::TempHome() + "/cfg/config.yaml");
    ASSERT_TRUE(cfg.ok()) << cfg.error().message();
    cfg_ = std::move(cfg).value();
    auto hist = std::make_unique<ScriptedHistory>();
    hist_ = hist.get();
    // Newest first: 8 has no source path and 6 repeats /in/b.wav, so a replay keeps only 9 and 7.
    hist_->by_folder = {Saved(9, "/in/b.wav"), Saved(8, ""), Saved(7, "/in/sub/a.wav"),
                        Saved(6, "/in/b.wav")};
    mgr_ = Manager::New(cfg_.get(), std::move(hist), &runner_, {WithClock(clock_)});
    folder_.id = "inbox";
    folder_.name = "Inbox";
    folder_.path = "/in";
    folder_.mode_ref = "notes";
    // The padded override checks that the folder's own value is trimmed when a replay falls back
    // to it.
    folder_.model_override = " base ";
    folder_.output_dir = "/out";
    folder_.export_formats = {"json"};
    folder_.llm_cleanup = false;
    // ReplayFolder needs only SetFolders; tests of change-driven replays call UpdateFolders once
    // first so the next update has a state to compare against.
    mgr_->SetFolders({folder_});
  }
  void TearDown() override { EXPECT_FALSE(mgr_->Close()); }

  std::unique_ptr<config::Manager> cfg_;
  talvor::testing::FakeClock clock_;
  RecordingRunner runner_;
  ScriptedHistory* hist_ = nullptr;
  config::WatchFolder folder_;
  std::unique_ptr<Manager> mgr_;
};

TEST_F(ReplayTest, ManualReplayRefusals) {
  struct Case {
    std::string id, action, want;
  };
  // Each refusal returns an error and a status with no id and null files before any batch runs; an
  // unknown folder is reported even with an empty action.
  const std::vector<Case> cases = {
      {"nope", "", "watch folder \"nope\" not found"},
      {"inbox", " reprocess ", "watch folder rerun only supports re-transcribing source media"},
      {"inbox", "rerun", "invalid replay action \"rerun\""},
  };
  for (const auto& c : cases) {
    auto r = mgr_->ReplayFolder(c.id, c.action, {}, "", nullptr);
    ASSERT_TRUE(r.err) << c.action;
    EXPECT_EQ(r.err.message(), c.want);
    EXPECT_TRUE(r.status.NullFiles);
    EXPECT_TRUE(r.status.ID.empty());
  }
  EXPECT_TRUE(runner_.calls().empty());
}

TEST_F(ReplayTest, ModelReplayRetranscribesTheNewestEntryPerSource) {
  processing::ReprocessSelectors sel{"current", "", "original", "off"};
  // Folder id and model reference are trimmed; the one batch holds one job per remaining source,
  // newest first.
  auto r = mgr_->ReplayFolder(" inbox ", "retranscribe", sel, " large ", nullptr);
  ASSERT_FALSE(r.err) << r.err.message();
  ASSERT_EQ(runner_.calls().size(), 1u);
  const auto jobs = runner_.calls()[0].jobs;
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Path, "/in/b.wav");  // newest first
  EXPECT_EQ(jobs[1].Path, "/in/sub/a.wav");
  // The relative output path is the source path below the folder's /in, and the job id joins the
  // folder id with the base name.
  EXPECT_EQ(jobs[1].OutputRelativePath, "sub/a.wav");
  EXPECT_EQ(jobs[1].ID, "inbox-a.wav");
  for (const auto& j : jobs) {
    EXPECT_EQ(j.ModelOverride, "large");
    EXPECT_EQ(j.ModeRef, "notes");
    EXPECT_FALSE(j.EnableLLM.has_value());
    EXPECT_EQ(j.Ingestion.ingestion_kind, "watched_folder_model_replay");
    ASSERT_TRUE(j.Replay.has_value());
    EXPECT_EQ(j.Ingestion.replay_of_entry_id, j.Replay->OriginalEntry.id);
    EXPECT_EQ(j.Replay->OriginalModeSnapshot.id, 100 + j.Replay->OriginalEntry.id);
    EXPECT_EQ(j.Replay->OriginalReplacementSnapshot.id, 200 + j.Replay->OriginalEntry.id);
    EXPECT_EQ(j.Replay->Selectors.mode_source, "current");
  }
  EXPECT_EQ(jobs[0].Ingestion.replay_of_entry_id, 9);

  // A blank model reference keeps the folder's own override.
  ASSERT_FALSE(mgr_->ReplayFolder("inbox", "", sel, "  ", nullptr).err);
  EXPECT_EQ(runner_.calls()[1].jobs[0].ModelOverride, "base");
}

TEST_F(ReplayTest, ModelReplayFailuresBeforeAnythingRuns) {
  {
    std::lock_guard lock(hist_->mu_);
    // A snapshot lookup failure ends the replay with that error before the runner is called.
    hist_->snapshot_error = base::NewError("snapshot gone");
  }
  auto r = mgr_->ReplayFolder("inbox", "", {}, "", nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(), "snapshot gone");
  {
    std::lock_guard lock(hist_->mu_);
    hist_->snapshot_error = {};
    // With only a blank path there is nothing to run: no error, a status with null files that is
    // not done, and no batch.
    hist_->by_folder = {Saved(3, "  ")};
  }
  r = mgr_->ReplayFolder("inbox", "", {}, "", nullptr);
  EXPECT_FALSE(r.err);
  EXPECT_TRUE(r.status.NullFiles);
  EXPECT_FALSE(r.status.Done);
  EXPECT_TRUE(runner_.calls().empty());

  // A manager built without a history refuses any replay.
  auto bare = Manager::New(cfg_.get(), nullptr, &runner_);
  bare->SetFolders({folder_});
  r = bare->ReplayFolder("inbox", "", {}, "", nullptr);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(), "history unavailable");
}

TEST_F(ReplayTest, AModelChangeReplaysWithCleanUpOnlyWhereTheFolderAsksForIt) {
  struct Case {
    std::string what;
    bool llm_cleanup;
    std::vector<std::string> formats;
    std::string llm_mode;
  };
  const std::vector<Case> cases = {
      {"clean-up off", false, {"json"}, "off"},
      {"clean-up on, json", true, {"srt", "json"}, "on"},
      {"clean-up on, srt only", true, {"srt"}, "off"},
  };
  ASSERT_FALSE(mgr_->UpdateFolders({folder_}));
  mgr_->Wait();
  size_t seen = runner_.calls().size();
  auto f = folder_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.llm_cleanup = c.llm_cleanup;
    f.export_formats = c.formats;
    // Alternates the override so every case is a model change: " base " to small, then medium,
    // then small again.
    f.model_override = f.model_override == "small" ? "medium" : "small";
    ASSERT_FALSE(mgr_->UpdateFolders({f}));
    mgr_->Wait();
    const auto calls = runner_.calls();
    ASSERT_EQ(calls.size(), seen + 1);
    seen = calls.size();
    const auto& job = calls.back().jobs.front();
    EXPECT_EQ(job.Ingestion.ingestion_kind, "watched_folder_model_replay");
    EXPECT_EQ(job.ModelOverride, f.model_override);
    // Clean-up is on only when the folder enables it and exports a format other than srt.
    EXPECT_EQ(job.Replay->Selectors.llm_mode, c.llm_mode);
    // A change-driven replay names the folder's current mode explicitly and uses the current
    // replacements.
    EXPECT_EQ(job.Replay->Selectors.mode_source, "explicit");
    EXPECT_EQ(job.Replay->Selectors.mode_ref, "notes");
    EXPECT_EQ(job.Replay->Selectors.replacement_source, "current");
  }
  // No change, and a folder that is new in the list: nothing is replayed.
  auto other = folder_;
  other.id = "desk";
  other.enabled = false;
  // The unchanged folder plus a new, disabled one start nothing.
  ASSERT_FALSE(mgr_->UpdateFolders({f, other}));
  mgr_->Wait();
  EXPECT_EQ(runner_.calls().size(), seen);
}

TEST_F(ReplayTest, ABlankModeReferenceTargetsTheModeANewFileGets) {
  ASSERT_FALSE(mgr_->UpdateFolders({folder_}));
  mgr_->Wait();
  auto f = folder_;
  f.mode_ref = "";
  f.model_override = "small";
  ASSERT_FALSE(mgr_->UpdateFolders({f}));
  mgr_->Wait();
  ASSERT_FALSE(runner_.calls().empty());
  const auto sel = runner_.calls().back().jobs.front().Replay->Selectors;
  // The expected mode is the one the config resolves for an empty reference, which the replay must
  // name rather than leave blank.
  auto expected = filebatch::resolveMode(*cfg_, "");
  ASSERT_TRUE(expected.ok());
  EXPECT_FALSE(sel.mode_ref.empty());
  EXPECT_EQ(sel.mode_ref, expected.value().selected.id);
}

}  // namespace
}  // namespace talvor::watchfolders
