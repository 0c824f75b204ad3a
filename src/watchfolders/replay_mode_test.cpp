// Mode replays: a folder's saved transcripts through the pipeline again, stored as new entries.

#include <gtest/gtest.h>

#include <atomic>

#include "config/manager.h"
#include "llm/processor.h"
#include "testing/fake_clock.h"
#include "testing/gate.h"
#include "testing/temp_home.h"
#include "watchfolders/manager.h"
#include "watchfolders/test_doubles.h"

namespace talvor::watchfolders {
namespace {

// Builds a saved watched-folder entry whose three texts all equal `raw` and whose snapshot ids
// derive from `id`: id 9 gives mode snapshot 109 and replacement snapshot 209. The entry is an
// ordinary watched-folder event of folder "inbox" in mode "standard".
history::Entry SavedText(int64_t id, std::string path, std::string raw) {
  history::Entry e;
  e.id = id;
  e.mode_snapshot_id = 100 + id;
  e.replacement_snapshot_id = 200 + id;
  e.raw_text = raw;
  e.replacement_text = raw;
  e.processed_text = raw;
  e.mode_id = "standard";
  e.mode_name = "Standard";
  e.ingestion.source_media_path = std::move(path);
  e.ingestion.watch_folder_id = "inbox";
  e.ingestion.ingestion_kind = "watched_folder_event";
  return e;
}

// Answers every clean-up and counts the calls.
class CountingProcessor final : public llm::Processor {
 public:
  // Ignores the prompt argument and prefixes the text, so a stored entry shows whether clean-up
  // ran. The counter is atomic and mutable because this const method may be called off the test's
  // thread.
  base::Result<std::string> Process(std::string_view, std::string_view text) const override {
    ++calls;
    return "Cleaned: " + std::string(text);
  }
  mutable std::atomic<int> calls{0};
};

// Each test starts from a manager that already knows folder "inbox" with mode "standard", json
// export and clean-up off, so a later UpdateFolders with a changed copy is compared against that
// state.
class ModeReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cfg = config::Manager::Load(talvor::testing::TempHome() + "/cfg/config.yaml");
    ASSERT_TRUE(cfg.ok()) << cfg.error().message();
    cfg_ = std::move(cfg).value();
    // The manager takes ownership of the history; hist_ keeps a raw pointer for inspection, valid
    // while mgr_ lives.
    auto hist = std::make_unique<ScriptedHistory>();
    hist_ = hist.get();
    // Newest first: 9 and 6 share /in/b.wav, so a replay touches only 9 and 7.
    hist_->by_folder = {SavedText(9, "/in/b.wav", "second take"), SavedText(7, "/in/sub/a.wav", "first words"),
                        SavedText(6, "/in/b.wav", "an older take")};
    llm_ = std::make_shared<CountingProcessor>();
    // The reprocess configuration supplies the clean-up processor, its prompt, the provider name
    // stored on cleaned entries and a model name.
    mgr_ = Manager::New(cfg_.get(), std::move(hist), &runner_,
                        {WithClock(clock_), WithReprocessConfig(llm_, "Tidy it.", "custom:loop", "loop-m")});
    folder_.id = "inbox";
    folder_.name = "Inbox";
    folder_.path = "/in";
    folder_.mode_ref = "standard";
    folder_.export_formats = {"json"};
    folder_.llm_cleanup = false;
    ASSERT_FALSE(mgr_->UpdateFolders({folder_}));
    mgr_->Wait();
  }
  // One test closes the manager itself first, so a second Close is also expected to report no
  // error.
  void TearDown() override { EXPECT_FALSE(mgr_->Close()); }

  // Applies the changed folder and waits for the replays it starts.
  void Change(const config::WatchFolder& f) {
    ASSERT_FALSE(mgr_->UpdateFolders({f}));
    mgr_->Wait();
  }

  std::unique_ptr<config::Manager> cfg_;
  talvor::testing::FakeClock clock_;
  RecordingRunner runner_;
  ScriptedHistory* hist_ = nullptr;
  std::shared_ptr<CountingProcessor> llm_;
  config::WatchFolder folder_;
  // Declared last so it is destroyed first, before the runner, clock and config it was given.
  std::unique_ptr<Manager> mgr_;
};

TEST_F(ModeReplayTest, AModeChangeStoresOneEntryPerSourceAndExportsNothing) {
  // Counted before the change so only calls made by the replay are compared.
  const size_t runs_before = runner_.calls().size();
  int changed = 0;
  mgr_->SetHistoryChangedFunc([&changed] { ++changed; });
  auto f = folder_;
  f.mode_ref = "formal-email";
  Change(f);

  const auto added = hist_->Added();
  // Entry 6 is an older take of /in/b.wav and is skipped; the two stored entries keep the
  // history's newest-first order.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].ingestion.replay_of_entry_id, 9);
  EXPECT_EQ(added[1].ingestion.replay_of_entry_id, 7);
  for (const auto& e : added) {
    EXPECT_EQ(e.ingestion.ingestion_kind, "watched_folder_mode_replay");
    EXPECT_EQ(e.ingestion.watch_folder_id, "inbox");
    // A mode replay runs no batch, so neither a batch id nor a file job id is set.
    EXPECT_TRUE(e.ingestion.batch_run_id.empty());
    EXPECT_TRUE(e.ingestion.file_job_id.empty());
    EXPECT_EQ(e.reprocessed_from_entry_id, e.ingestion.replay_of_entry_id);
    EXPECT_EQ(e.mode_id, "formal-email");
  }
  EXPECT_EQ(added[0].ingestion.source_media_path, "/in/b.wav");
  EXPECT_EQ(added[1].ingestion.source_media_path, "/in/sub/a.wav");
  // The history-changed callback fires once per stored entry.
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(runner_.calls().size(), runs_before) << "no transcription, no export";
  EXPECT_EQ(llm_->calls, 0) << "the folder's clean-up is off";
}

TEST_F(ModeReplayTest, CleanUpOnlyWhereTheFolderAsksForIt) {
  auto f = folder_;
  f.llm_cleanup = true;
  // With srt as the only export format clean-up is not applied even though the folder enables it.
  f.export_formats = {"srt"};
  f.mode_ref = "formal-email";
  Change(f);
  EXPECT_EQ(llm_->calls, 0) << "srt cannot carry clean-up";
  // Back to "standard" with md export, so both sources are cleaned: two processor calls, stored as
  // the third and fourth of four entries.
  f.export_formats = {"md"};
  f.mode_ref = "standard";
  Change(f);
  EXPECT_EQ(llm_->calls, 2);
  const auto added = hist_->Added();
  ASSERT_EQ(added.size(), 4u);
  // Cleaned entries record the provider from the reprocess configuration.
  EXPECT_EQ(added[3].llm_provider, "custom:loop");
  EXPECT_TRUE(added[3].processed_text.starts_with("Cleaned: ")) << added[3].processed_text;
}

TEST_F(ModeReplayTest, BothChangesStartBothReplaysAndABlankModeSucceeds) {
  const size_t runs_before = runner_.calls().size();
  auto f = folder_;
  // Mode and model change together: the mode replay stores two entries directly and the model
  // replay starts exactly one batch run.
  f.mode_ref = "  ";
  f.model_override = "tiny";
  Change(f);
  EXPECT_EQ(hist_->Added().size(), 2u) << "the blank reference takes the mode a new file gets";
  const auto calls = runner_.calls();
  ASSERT_EQ(calls.size(), runs_before + 1);
  EXPECT_EQ(calls.back().jobs.front().Ingestion.ingestion_kind, "watched_folder_model_replay");
}

TEST_F(ModeReplayTest, FailuresStayWithTheirEntry) {
  // With every Add failing nothing is stored, yet the change itself still reports no error.
  hist_->add_error = base::Error::New("disk full");
  auto f = folder_;
  f.mode_ref = "formal-email";
  Change(f);
  EXPECT_TRUE(hist_->Added().empty());

  // The status records directly: one entry failing, one succeeding.
  std::vector<filebatch::BatchStatus> reports;
  const filebatch::Reporter reporter = [&reports](const filebatch::BatchStatus& s) { reports.push_back(s); };
  const std::vector<history::Entry> entries = {SavedText(3, "/in/a.wav", "x"), SavedText(4, "", "y")};
  // The status helpers are called directly: file ids come from entry ids, names from the source
  // path's base name, or "History #<id>" when the path is empty.
  filebatch::BatchStatus s = newReplayStatus("inbox", entries, clock_.Now());
  EXPECT_TRUE(s.ID.starts_with("inbox-reprocess-")) << s.ID;
  ASSERT_EQ(s.Files.size(), 2u);
  EXPECT_EQ(s.Files[0]->ID, "entry-3");
  EXPECT_EQ(s.Files[0]->Name, "a.wav");
  EXPECT_EQ(s.Files[1]->Name, "History #4");
  EXPECT_EQ(s.Stage, "queued");
  EXPECT_EQ(s.Total, 2);

  // File 0 at 0.6 of two files gives batch progress (0.6 + 0) / 2 = 0.3, while the batch stage
  // follows file 1, still queued.
  updateReplayStatus(s, 0, "cleaning_up", "Reprocessing...", "", std::nullopt, false, 0.6, clock_.Now(), reporter);
  EXPECT_EQ(s.Stage, "queued") << "the stage of the last file not done";
  EXPECT_DOUBLE_EQ(s.Progress, 0.3);
  EXPECT_FALSE(s.Files[0]->StartedAt.empty());
  updateReplayStatus(s, 0, "error", "Reprocessing...", "boom", std::nullopt, true, 1, clock_.Now(), reporter);
  // File 1 finishes without a start update, so its start time is filled from the batch's.
  updateReplayStatus(s, 1, "done", "Reprocess complete.", "", filebatch::FileResult{}, true, 1, clock_.Now(),
                     reporter);
  EXPECT_EQ(s.Completed, 2);
  EXPECT_EQ(s.Failed, 1);
  EXPECT_EQ(s.Succeeded, 1);
  EXPECT_FALSE(s.Files[1]->StartedAt.empty()) << "a file that ends without starting takes the batch's start";
  // Three updates and the finalize each report once: four reports.
  finalizeReplayStatus(s, clock_.Now(), reporter);
  EXPECT_EQ(s.Message, "Completed with 1 failure(s).");
  EXPECT_EQ(s.Stage, "done");
  EXPECT_EQ(reports.size(), 4u);

  filebatch::BatchStatus all_failed = newReplayStatus("inbox", {entries[0]}, clock_.Now());
  // A null reporter is accepted; with every file failed the batch ends in the error stage and its
  // error text is also the message.
  updateReplayStatus(all_failed, 0, "error", "", "boom", std::nullopt, true, 1, clock_.Now(), nullptr);
  finalizeReplayStatus(all_failed, clock_.Now(), nullptr);
  EXPECT_EQ(all_failed.Stage, "error");
  EXPECT_EQ(all_failed.Error, "All reruns failed.");
  EXPECT_EQ(all_failed.Message, "All reruns failed.");
}

TEST_F(ModeReplayTest, AClosedManagerStartsNoReplay) {
  ASSERT_FALSE(mgr_->Close());
  auto f = folder_;
  f.mode_ref = "formal-email";
  // The result is ignored; only the absence of stored entries after Close matters.
  static_cast<void>(mgr_->UpdateFolders({f}));
  mgr_->Wait();
  EXPECT_TRUE(hist_->Added().empty());
}

// Close cancels the manager's work before it closes the watcher, so a replay held inside its
// first entry until the watcher closes has to see the cancellation before its next entry.
TEST_F(ModeReplayTest, CloseStopsAReplayBetweenEntriesAndWaitsForIt) {
  auto watcher = std::make_unique<PushedWatcher>();
  PushedWatcher* w = watcher.get();
  auto hist = std::make_unique<ScriptedHistory>();
  ScriptedHistory* h = hist.get();
  h->by_folder = {SavedText(9, "/in/b.wav", "second take"), SavedText(8, "/in/c.wav", "third"),
                  SavedText(7, "/in/a.wav", "first words")};
  // A separate manager with its own pushed watcher and three distinct sources, so an uninterrupted
  // replay would store three entries.
  auto mgr = Manager::New(cfg_.get(), std::move(hist), &runner_,
                          {WithClock(clock_), WithWatcherFactory(OneWatcher(std::move(watcher)))});
  ASSERT_FALSE(mgr->Start());
  ASSERT_FALSE(mgr->UpdateFolders({folder_}));
  mgr->Wait();

  talvor::testing::Gate entered;
  std::atomic<int> stored{0};
  std::atomic<bool> saw_close{false};
  std::atomic<bool> left{false};
  // Called on the replay's thread after each stored entry.
  mgr->SetHistoryChangedFunc([&] {
    // Post-increment: only the first stored entry sees 0, opens the gate and blocks until Close
    // reaches the watcher; later calls return at once.
    if (stored++ > 0) return;
    entered.Open();
    saw_close = w->WaitClosed();
    left = true;
  });
  auto f = folder_;
  f.mode_ref = "formal-email";
  ASSERT_FALSE(mgr->UpdateFolders({f}));
  ASSERT_TRUE(entered.Wait());

  // Close must return only after the blocked callback has left, and the replay must stop before
  // entries 8 and 7.
  ASSERT_FALSE(mgr->Close());
  EXPECT_TRUE(saw_close);
  EXPECT_TRUE(left) << "Close returned while the replay was inside an entry";
  EXPECT_EQ(stored, 1);
  const auto added = h->Added();
  ASSERT_EQ(added.size(), 1u) << "the entries after the close are not processed";
  EXPECT_EQ(added[0].ingestion.replay_of_entry_id, 9);
}

}  // namespace
}  // namespace talvor::watchfolders
