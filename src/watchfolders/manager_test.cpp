/*
 * Tests the watch-folder manager with a fake clock and fake timers, a watcher that is fed by hand,
 * a runner that records its calls and a scripted history. StartWith builds and starts a manager
 * and waits out its activation scan. Event pushes one watcher event and blocks until the manager
 * has armed its debounce timer, so that later clock advances act on that timer. Tests then move
 * the fake clock past debounce and stable-poll intervals and count the batches the runner
 * received. RealWatcherTest takes its events from the kernel, and ManagerScanTest drives scans,
 * resets and history decisions without starting the manager.
 */
#include "watchfolders/manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/fake_timers.h"
#include "base/filepath.h"
#include "config/manager.h"
#include "testing/files.h"
#include "testing/log_capture.h"
#include "testing/temp_home.h"
#include "watchfolders/test_doubles.h"

namespace talvor::watchfolders {
namespace {

namespace fs = std::filesystem;
using base::kMillisecond;

// Opens in append mode, so each call grows the file by `bytes` characters; with 0 bytes it still
// creates an empty file, which AnEmptyFileNeverStartsABatch needs.
void Append(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << std::string(bytes, 'x');
}

// Each field that reaches a FileSpec gets its own value, so the first test can check that every
// one is carried through; include_subfolders keeps its default.
config::WatchFolder Folder(std::string id, std::string path) {
  config::WatchFolder f;
  f.id = std::move(id);
  f.name = "Inbox";
  f.path = std::move(path);
  f.enabled = true;
  f.mode_ref = "notes";
  f.model_override = "base";
  f.output_dir = "/out";
  f.export_formats = {"srt", "json"};
  f.llm_cleanup = false;
  return f;
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = talvor::testing::TempHome() + "/inbox";
    fs::create_directories(dir_);
    auto cfg = config::Manager::Load(talvor::testing::TempHome() + "/cfg/config.yaml");
    // A failed ASSERT here ends SetUp early and leaves cfg_ null.
    ASSERT_TRUE(cfg.ok()) << cfg.error().message();
    cfg_ = std::move(cfg).value();
  }
  void TearDown() override {
    // A test may reset mgr_ after its own Close, so TearDown closes only a manager that is still
    // alive; a falsy return from Close means no error.
    if (mgr_) {
      EXPECT_FALSE(mgr_->Close());
    }
  }

  // A started manager over the pushed watcher with one folder; its activation scan is over.
  void StartWith(const config::WatchFolder& folder) {
    // hist_ and watcher_ only observe objects the manager now owns, so they are valid only while
    // mgr_ lives.
    auto hist = std::make_unique<ScriptedHistory>();
    hist_ = hist.get();
    auto watcher = std::make_unique<PushedWatcher>();
    watcher_ = watcher.get();
    // The notifier may run on the manager's threads, so it records "title|body" under note_mu_.
    mgr_ = Manager::New(cfg_.get(), std::move(hist), &runner_,
                        {WithClock(clock_), WithTimers(timers_),
                         WithNotifier([this](std::string_view t, std::string_view b) {
                           std::lock_guard lock(note_mu_);
                           notes_.push_back(std::string(t) + "|" + std::string(b));
                         }),
                         WithWatcherFactory(OneWatcher(std::move(watcher)))});
    // Start comes before UpdateFolders; UpdateFolders triggers the activation scan, and Wait lets
    // it finish, so the empty inbox adds no runner calls.
    ASSERT_FALSE(mgr_->Start());
    ASSERT_FALSE(mgr_->UpdateFolders({folder}));
    mgr_->Wait();
  }

  // Pushes an event and waits until the manager armed its debounce timer.
  void Event(const std::string& path, uint32_t ops) {
    // Armed is read before the push so the wait target is exactly one more arm; the event is
    // handled on the manager's thread, and a clock advance made before the timer exists would be
    // missed.
    const uint64_t armed = timers_.Armed();
    watcher_->Push(path, ops);
    ASSERT_TRUE(timers_.WaitArmed(armed + 1, 10 * base::kSecond));
  }

  size_t Batches() {
    // Wait drains work in flight before the count is read, so a batch is never counted midway.
    mgr_->Wait();
    return runner_.calls().size();
  }

  std::string dir_;
  std::unique_ptr<config::Manager> cfg_;
  talvor::testing::FakeClock clock_;
  // timers_ is built from clock_, which is declared just above it; reordering these members would
  // hand it an unconstructed clock.
  talvor::testing::FakeTimers timers_{clock_};
  RecordingRunner runner_;
  ScriptedHistory* hist_ = nullptr;
  PushedWatcher* watcher_ = nullptr;
  std::mutex note_mu_;
  std::vector<std::string> notes_;
  // Declared last, mgr_ is destroyed first, before the runner, timers and clock it points at.
  std::unique_ptr<Manager> mgr_;
};

// The debounce restarts at each event, so the first size reading comes 1.2 s after the last event
// (1.0 + 1.2 = 2.2 s) and the matching second reading 0.4 s later, at 2.6 s.
TEST_F(ManagerTest, DebouncesWritesAndStartsOneEventBatchAfterAStablePoll) {
  StartWith(Folder("inbox", dir_));
  ASSERT_EQ(watcher_->dirs(), std::vector<std::string>{dir_});
  const std::string file = dir_ + "/talk.wav";
  Append(file, 100);
  Event(file, fswatch::kCreate);
  clock_.Advance(500 * kMillisecond);
  Append(file, 100);
  Event(file, fswatch::kWrite);
  clock_.Advance(500 * kMillisecond);
  Append(file, 100);
  Event(file, fswatch::kWrite);
  // The last event came at 1.0 s, so its debounce has not run out yet.
  clock_.Advance(1190 * kMillisecond);  // 2.19 s
  EXPECT_EQ(Batches(), 0u);
  clock_.Advance(10 * kMillisecond);  // 2.2 s: the first reading
  EXPECT_EQ(Batches(), 0u);
  clock_.Advance(400 * kMillisecond);  // same size again
  ASSERT_EQ(Batches(), 1u);

  const auto call = runner_.calls()[0];
  ASSERT_EQ(call.jobs.size(), 1u);
  const filebatch::FileSpec& job = call.jobs[0];
  // Taken when the batch starts, 2.6 s in, in local time.
  EXPECT_EQ(call.job_id, "inbox-" + clock_.Now().Local().Format("20060102T150405.000000000"));
  // The stamp's seconds and fraction must show the 2.6 s the fake clock moved before the batch
  // started.
  EXPECT_EQ(call.job_id.substr(call.job_id.size() - 12), "02.600000000");
  // The file job id is the folder id plus the base name, with no run stamp.
  EXPECT_EQ(job.ID, "inbox-talk.wav");
  EXPECT_EQ(job.Path, file);
  EXPECT_EQ(job.DisplayName, "talk.wav");
  EXPECT_EQ(job.OutputRelativePath, "talk.wav");
  EXPECT_EQ(job.ModeRef, "notes");
  EXPECT_EQ(job.ModelOverride, "base");
  EXPECT_EQ(job.OutputDir, "/out");
  EXPECT_EQ(job.ExportFormats, (std::vector<std::string>{"srt", "json"}));
  // EnableLLM is set to false from llm_cleanup rather than left unset.
  EXPECT_EQ(job.EnableLLM, std::optional<bool>(false));
  EXPECT_EQ(job.Source, "transcribe");
  EXPECT_EQ(job.Ingestion.batch_run_id, call.job_id);
  EXPECT_EQ(job.Ingestion.file_job_id, "inbox-talk.wav");
  EXPECT_EQ(job.Ingestion.ingestion_kind, "watched_folder_event");
  EXPECT_EQ(job.Ingestion.source_media_path, file);
  EXPECT_EQ(job.Ingestion.watch_folder_id, "inbox");
  EXPECT_EQ(job.Ingestion.replay_of_entry_id, 0);
  // Once the batch has started, no poll timer is left for the path.
  EXPECT_EQ(timers_.Pending(), 0u);
  std::lock_guard lock(note_mu_);
  // Event batches notify with the folder's display name; scans and resets never notify.
  EXPECT_EQ(notes_, std::vector<std::string>{"Talvor|talk.wav transcribed from Inbox"});
}

// Readings 2 and 3 both find the file grown, so the quiet time starts over: a full kDebounce must
// pass after reading 3 before the new round's first reading, then one stable poll settles it.
TEST_F(ManagerTest, AFileStillGrowingAtTheThirdReadingWaitsUntilItSettles) {
  StartWith(Folder("inbox", dir_));
  const std::string file = dir_ + "/long.wav";
  Append(file, 10);
  Event(file, fswatch::kCreate);
  clock_.Advance(kDebounce);  // reading 1
  Append(file, 10);
  clock_.Advance(kStablePoll);  // reading 2: grew
  Append(file, 10);
  clock_.Advance(kStablePoll);  // reading 3: grew again, quiet time starts over
  EXPECT_EQ(Batches(), 0u);
  // Exactly one timer is pending: the restarted wait, not a leftover poll.
  EXPECT_EQ(timers_.Pending(), 1u);
  clock_.Advance(kStablePoll);
  EXPECT_EQ(Batches(), 0u);
  // Together with the poll advanced at the previous step, this makes up a whole kDebounce since
  // reading 3.
  clock_.Advance(kDebounce - kStablePoll);  // reading 1 of the new round
  clock_.Advance(kStablePoll);              // settled
  ASSERT_EQ(Batches(), 1u);
  EXPECT_EQ(runner_.calls()[0].jobs[0].Path, file);
}

TEST_F(ManagerTest, AnEmptyFileNeverStartsABatch) {
  StartWith(Folder("inbox", dir_));
  const std::string file = dir_ + "/empty.wav";
  // Zero bytes still creates the file; after ten polls no batch has run and no timer remains.
  Append(file, 0);
  Event(file, fswatch::kCreate);
  for (int i = 0; i < 10; ++i) clock_.Advance(kStablePoll);
  EXPECT_EQ(Batches(), 0u);
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(ManagerTest, AnEventDuringTheStabilityWaitIsNotLost) {
  StartWith(Folder("inbox", dir_));
  const std::string file = dir_ + "/talk.wav";
  Append(file, 50);
  Event(file, fswatch::kCreate);
  clock_.Advance(kDebounce);  // reading 1 of the first event
  Append(file, 50);
  // The write arrives while the first event's poll is waiting, and the poll is dropped in favour
  // of the new event.
  Event(file, fswatch::kWrite);  // the newer event owns the path from now on
  clock_.Advance(kStablePoll);   // the old poll was stopped: nothing
  EXPECT_EQ(Batches(), 0u);
  clock_.Advance(kDebounce - kStablePoll);
  clock_.Advance(kStablePoll);
  ASSERT_EQ(Batches(), 1u);
  // Six more polls show that both events together gave only one batch.
  for (int i = 0; i < 6; ++i) clock_.Advance(kStablePoll);
  EXPECT_EQ(Batches(), 1u);
}

TEST_F(ManagerTest, IgnoresRemovalsFilesOfOtherDirectoriesAndDisabledFolders) {
  auto folder = Folder("inbox", dir_);
  StartWith(folder);
  const std::string file = dir_ + "/talk.wav";
  Append(file, 50);
  // The watcher delivers events in order, so if the count rises by exactly one by the time the
  // marker is armed, the three events before it armed nothing.
  const uint64_t armed = timers_.Armed();
  watcher_->Push(file, fswatch::kRemove | fswatch::kChmod);
  watcher_->Push("/elsewhere/talk.wav", fswatch::kCreate);
  watcher_->Push(dir_ + "/notes.txt", fswatch::kCreate);
  Event(file, fswatch::kCreate);  // the marker: handled after the three above
  EXPECT_EQ(timers_.Armed(), armed + 1);

  folder.enabled = false;
  ASSERT_FALSE(mgr_->UpdateFolders({folder}));
  // Disabling the folder arms no new timer and leaves the one already scheduled in place.
  EXPECT_EQ(timers_.Armed(), armed + 1);
  for (int i = 0; i < 8; ++i) clock_.Advance(kStablePoll);
  EXPECT_EQ(Batches(), 1u);  // the one scheduled while enabled keeps the folder it came with
}

TEST_F(ManagerTest, AnEventWhileAScanRunsTheFileStartsNoSecondBatch) {
  const std::string file = dir_ + "/talk.wav";
  Append(file, 50);
  // Holding the runner keeps the activation scan's batch running, so the path is still claimed
  // when the event arrives.
  runner_.Hold();
  auto hist = std::make_unique<ScriptedHistory>();
  auto watcher = std::make_unique<PushedWatcher>();
  watcher_ = watcher.get();
  // Built by hand because StartWith ends with Wait, which the held scan batch would keep from
  // returning.
  mgr_ = Manager::New(cfg_.get(), std::move(hist), &runner_,
                      {WithClock(clock_), WithTimers(timers_),
                       WithWatcherFactory(OneWatcher(std::move(watcher)))});
  ASSERT_FALSE(mgr_->Start());
  ASSERT_FALSE(mgr_->UpdateFolders({Folder("inbox", dir_)}));  // activation scan
  // The scan's batch has reached the runner, so the path now belongs to the scan.
  ASSERT_TRUE(runner_.WaitCalls(1));
  Event(file, fswatch::kWrite);
  clock_.Advance(kDebounce);
  clock_.Advance(kStablePoll);
  // WaitIdle lets the stable-poll callback finish before Release, so the event is judged while the
  // scan still owns the path.
  timers_.WaitIdle();
  runner_.Release();
  EXPECT_EQ(Batches(), 1u);
  EXPECT_EQ(runner_.calls()[0].jobs[0].Ingestion.ingestion_kind, "watched_folder_scan");
  // Once the scan's batch ended the path is free again.
  Event(file, fswatch::kWrite);
  clock_.Advance(kDebounce);
  clock_.Advance(kStablePoll);
  EXPECT_EQ(Batches(), 2u);
}

// Close must cancel b.wav's pending poll and wait for a.wav's held batch, which the runner sees as
// a stop request.
TEST_F(ManagerTest, CloseDuringAStabilityWaitAndARunningBatchWaitsForBoth) {
  StartWith(Folder("inbox", dir_));
  const std::string first = dir_ + "/a.wav";
  const std::string second = dir_ + "/b.wav";
  Append(first, 50);
  Append(second, 50);
  runner_.Hold();
  Event(first, fswatch::kCreate);
  clock_.Advance(kDebounce);
  clock_.Advance(kStablePoll);
  ASSERT_TRUE(runner_.WaitCalls(1));
  Event(second, fswatch::kCreate);
  clock_.Advance(kDebounce);  // second is between its readings
  ASSERT_EQ(timers_.Pending(), 1u);
  EXPECT_FALSE(mgr_->Close());
  EXPECT_EQ(runner_.running(), 0);
  EXPECT_TRUE(runner_.saw_stop());
  EXPECT_EQ(timers_.Pending(), 0u);
  // Time moved after Close starts nothing.
  clock_.Advance(kDebounce);
  EXPECT_EQ(runner_.calls().size(), 1u);
  // The manager is already closed, so it is dropped here and TearDown does not close it again.
  mgr_.reset();
}

// With the real watcher on a temporary folder: time moves by hand, events come from the kernel.
class RealWatcherTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    // Without a watcher factory the manager watches the folder with its default watcher;
    // include_subfolders lets new subdirectories get watches.
    mgr_ = Manager::New(cfg_.get(), std::make_unique<ScriptedHistory>(), &runner_,
                        {WithClock(clock_), WithTimers(timers_)});
    ASSERT_FALSE(mgr_->Start());
    auto f = Folder("inbox", dir_);
    f.include_subfolders = true;
    ASSERT_FALSE(mgr_->UpdateFolders({f}));
    mgr_->Wait();
  }

  // Writes to `file` and moves time until a batch holding it started; false after 10 s of real
  // time (the watch on its directory may still be on its way).
  bool WriteUntilTaken(const std::string& file) {
    // The deadline uses real time, because the fake clock never moves by itself while the kernel
    // delivers events.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round writes again, because the watch on a new directory may not have existed at the
      // previous write.
      Append(file, 64);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the event arrive
      clock_.Advance(kDebounce);
      clock_.Advance(kStablePoll);
      if (Taken(file)) return true;
    }
    return false;
  }
  bool Taken(const std::string& file) {
    for (const auto& call : runner_.calls()) {
      for (const auto& j : call.jobs) {
        if (j.Path == file) return true;
      }
    }
    // Wait runs only on a miss, so a batch still in progress is counted on the next check.
    mgr_->Wait();
    return false;
  }
};

TEST_F(RealWatcherTest, NewSubfolderIsWatchedButWhatItHeldWaitsForTheNextScan) {
  fs::create_directories(dir_ + "/made");
  ASSERT_TRUE(WriteUntilTaken(dir_ + "/made/talk.wav"));

  // A folder moved in with a file already inside: the folder gets a watch, the file does not
  // start a batch by itself.
  const std::string outside = talvor::testing::TempHome() + "/outside";
  fs::create_directories(outside);
  talvor::testing::WriteAll(outside + "/old.wav", "data");
  // The moved directory already holds old.wav, and no event of its own ever reports that file.
  fs::rename(outside, dir_ + "/moved");
  ASSERT_TRUE(WriteUntilTaken(dir_ + "/moved/new.wav"));
  EXPECT_FALSE(Taken(dir_ + "/moved/old.wav"));

  // An explicit scan walks the whole tree and so picks up old.wav.
  mgr_->ScanFolder("inbox");
  mgr_->Wait();
  EXPECT_TRUE(Taken(dir_ + "/moved/old.wav"));
  EXPECT_EQ(runner_.calls().back().jobs[0].Ingestion.ingestion_kind, "watched_folder_scan");
}

class ManagerScanTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    auto hist = std::make_unique<ScriptedHistory>();
    hist_ = hist.get();
    // These tests never call Start and install neither timers nor a watcher, so scans and resets
    // run directly against the scripted history.
    mgr_ = Manager::New(cfg_.get(), std::move(hist), &runner_, {WithClock(clock_)});
  }
};

// Enabling, turning on subfolders and moving the folder each start a scan: a.wav, then a.wav and
// sub/b.wav, then only b.wav. Renaming, changing the mode, or writing the same path another way
// start none.
TEST_F(ManagerScanTest, ActivationScansFollowTheFolderChanges) {
  Append(dir_ + "/a.wav", 10);
  fs::create_directories(dir_ + "/sub");
  Append(dir_ + "/sub/b.wav", 10);
  auto f = Folder("inbox", dir_);
  f.enabled = false;

  struct Step {
    std::string what;
    std::function<void(config::WatchFolder&)> change;
    size_t files;  // of the scan it starts; 0: none
  };
  const std::vector<Step> steps = {
      {"still disabled", [](config::WatchFolder& x) { x.name = "Other"; }, 0},
      {"enabled", [](config::WatchFolder& x) { x.enabled = true; }, 1},
      {"renamed", [](config::WatchFolder& x) { x.name = "Renamed"; }, 0},
      {"same path, written differently", [&](config::WatchFolder& x) { x.path = dir_ + "/./"; }, 0},
      {"subfolders on", [](config::WatchFolder& x) { x.include_subfolders = true; }, 2},
      {"mode changed", [](config::WatchFolder& x) { x.mode_ref = "email"; }, 0},
      {"moved", [&](config::WatchFolder& x) { x.path = dir_ + "/sub"; }, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Batches also waits, so each step counts from a settled state.
    const size_t before = Batches();
    step.change(f);
    ASSERT_FALSE(mgr_->UpdateFolders({f}));
    ASSERT_EQ(Batches(), before + (step.files > 0 ? 1 : 0));
    if (step.files > 0) {
      const auto call = runner_.calls().back();
      EXPECT_EQ(call.jobs.size(), step.files);
      EXPECT_EQ(call.jobs[0].Ingestion.ingestion_kind, "watched_folder_scan");
    }
  }
  // A file in a subfolder keeps its place below the output folder.
  const auto subs = runner_.calls()[1].jobs;
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[1].Path, dir_ + "/sub/b.wav");
  EXPECT_EQ(subs[1].OutputRelativePath, "sub/b.wav");
  // The job id uses only the base name, not the path relative to the folder.
  EXPECT_EQ(subs[1].ID, "inbox-b.wav");
}

// A latest entry from the same folder means already processed; the folder id is compared after
// trimming, so " inbox " matches. Any history error skips the file, even one whose text looks like
// an empty result.
TEST_F(ManagerScanTest, ShouldProcessDecidesFromTheLatestEntry) {
  const std::string file = dir_ + "/talk.wav";
  Append(file, 10);
  auto entry = [](std::string folder_id) {
    history::Entry e;
    e.id = 7;
    e.ingestion.watch_folder_id = std::move(folder_id);
    return e;
  };
  struct Case {
    std::string what;
    std::optional<history::Entry> latest;
    base::Error err;
    bool processed;
  };
  const std::vector<Case> cases = {
      {"same folder", entry(" inbox "), {}, false},
      {"other folder", entry("desk"), {}, true},
      {"no folder (an upload)", entry(""), {}, true},
      {"no entry", std::nullopt, {}, true},
      {"store failure", std::nullopt, base::NewError("disk I/O error"), false},
      {"an error that only reads like no rows", std::nullopt,
       base::NewError("sql: no rows in result set"), false},
  };
  mgr_->SetFolders({Folder("inbox", dir_)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The scripted history is shared with the manager's threads, so its fields change only under
      // its own mutex.
      std::lock_guard lock(hist_->mu_);
      hist_->latest.clear();
      if (c.latest) hist_->latest[file] = *c.latest;
      hist_->latest_error = c.err;
    }
    const size_t before = Batches();
    mgr_->ScanFolder("inbox");
    EXPECT_EQ(Batches(), before + (c.processed ? 1 : 0));
  }
}

// Of the five entries, the one with an empty path is dropped, the two z.wav entries (9 and 6)
// become one, and " /m/a.wav " is trimmed; the result is sorted a, b, z. The folder id " inbox "
// is queried as "inbox".
TEST_F(ManagerScanTest, ResetRerunsEveryLatestPathSortedEvenWhenDisabled) {
  auto f = Folder("inbox", dir_);
  f.enabled = false;
  mgr_->SetFolders({f});
  auto entry = [](int64_t id, std::string path) {
    history::Entry e;
    e.id = id;
    e.ingestion.source_media_path = std::move(path);
    e.ingestion.watch_folder_id = "inbox";
    return e;
  };
  {
    std::lock_guard lock(hist_->mu_);
    hist_->by_folder = {entry(9, "/m/z.wav"), entry(8, " /m/a.wav "), entry(7, ""),
                        entry(6, "/m/z.wav"), entry(5, "/m/b.wav")};
    // Every path is already processed for this folder: a reset takes them anyway.
    for (auto p : {"/m/z.wav", "/m/a.wav", "/m/b.wav"}) hist_->latest[p] = entry(1, p);
  }
  mgr_->ResetFolder(" inbox ");
  ASSERT_EQ(Batches(), 1u);
  const auto call = runner_.calls()[0];
  std::vector<std::string> paths;
  for (const auto& j : call.jobs) {
    paths.push_back(j.Path);
    EXPECT_EQ(j.Ingestion.ingestion_kind, "watched_folder_reset");
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/m/a.wav", "/m/b.wav", "/m/z.wav"}));
  EXPECT_EQ(hist_->queried, std::vector<std::string>{"inbox"});

  // An unknown folder id starts no batch.
  mgr_->ResetFolder("nobody");
  EXPECT_EQ(Batches(), 1u);
}

TEST_F(ManagerScanTest, FailuresAreLoggedWithTheFolderReference) {
  talvor::testing::LogCapture logs;
  auto gone = Folder("gone", dir_ + "/missing");
  mgr_->SetFolders({gone, Folder("inbox", dir_)});
  mgr_->ScanFolder("gone");
  {
    std::lock_guard lock(hist_->mu_);
    hist_->by_folder_error = base::NewError("database is locked");
  }
  mgr_->ResetFolder("inbox");
  Append(dir_ + "/talk.wav", 10);
  Append(dir_ + "/note.wav", 10);
  // The runner reports two failed files, which produces the third, completion log line.
  runner_.SetFailed(2);
  mgr_->ScanFolder("inbox");
  mgr_->Wait();
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 checks only the prefix; the logged error text after it may vary.
  EXPECT_EQ(lines[0].rfind("watch folders: scan folder:gone: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("watch folders: reset folder:inbox: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "watch folders: folder:inbox completed with 2 failure(s)");
  // Scans and resets never notify.
  std::lock_guard lock(note_mu_);
  EXPECT_TRUE(notes_.empty());
}

TEST_F(ManagerScanTest, AClosedManagerStartsNothing) {
  Append(dir_ + "/talk.wav", 10);
  mgr_->SetFolders({Folder("inbox", dir_)});
  // Closing first means the later ScanAll must start no batch at all.
  EXPECT_FALSE(mgr_->Close());
  mgr_->ScanAll();
  mgr_->Wait();
  EXPECT_TRUE(runner_.calls().empty());
}

}  // namespace
}  // namespace talvor::watchfolders
