/*
 * Runs the watched-folder manager: watcher events go through a per-path quiet-time and
 * size-stability check, then into runBatch, which also takes scans and resets and hands jobs to
 * the batch runner on a worker thread. Two locks split the state: mu_ guards the folder, watch,
 * timer and in-flight tables, and wmu_ guards the worker count and threads. Every worker is
 * counted through spawn or enter/leave, so Close can refuse new work, cancel the shared context
 * and then wait for the count to reach zero before joining threads. Options must be applied before
 * Start, since Start and the timers read the clock, timer factory and watcher factory they set.
 */
#include "watchfolders/manager.h"

#include <sys/stat.h>

#include <algorithm>

#include "audiofile/audiofile.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/walk.h"
#include "config/manager.h"
#include "logsafe/logsafe.h"
#include "sqldb/errors.h"
#include "watchfolders/folder_media.h"

namespace talvor::watchfolders {

Option WithNotifier(Notifier notifier) {
  return [n = std::move(notifier)](Manager& m) { m.notifier_ = n; };
}
Option WithClock(const base::Clock& clock) {
  return [&clock](Manager& m) { m.clock_ = &clock; };
}
Option WithTimers(base::TimerFactory& timers) {
  return [&timers](Manager& m) { m.timer_factory_ = &timers; };
}
Option WithWatcherFactory(WatcherFactory factory) {
  return [f = std::move(factory)](Manager& m) { m.new_watcher_ = f; };
}
Option WithReprocessConfig(processing::ProcessorPtr client, std::string default_prompt,
                           std::string provider, std::string model) {
  return [=](Manager& m) { m.SetReprocessConfig(client, default_prompt, provider, model); };
}

std::unique_ptr<Manager> Manager::New(const config::Manager* cfg,
                                      std::unique_ptr<HistorySource> hist,
                                      filebatch::batchRunner* runner,
                                      std::vector<Option> options) {
  // The constructor is private, so std::make_unique cannot reach it and plain new is used.
  std::unique_ptr<Manager> m(new Manager());
  m->cfg_ = cfg;
  m->hist_ = std::move(hist);
  m->runner_ = runner;
  // One cancellable context serves every batch; Close calls cancel_ once to stop them all.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  m->ctx_ = ctx;
  m->cancel_.emplace(cancel);
  // Options run in order, so a later option overrides an earlier one for the same field; null
  // options are skipped.
  for (auto& opt : options) {
    if (opt) opt(*m);
  }
  return m;
}

// Close returns at once when the manager is already closed, so this is a no-op after an explicit
// Close; its error is dropped here.
Manager::~Manager() { (void)Close(); }

void Manager::SetHistoryChangedFunc(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  history_fn_ = std::move(fn);
}

void Manager::SetReprocessConfig(processing::ProcessorPtr client, std::string default_prompt,
                                 std::string provider, std::string model) {
  std::unique_lock lock(llm_mu_);
  llm_client_ = std::move(client);
  default_prompt_ = std::move(default_prompt);
  llm_provider_ = std::move(provider);
  llm_model_ = std::move(model);
}

// --- worker tracking ---

bool Manager::spawn(std::function<void()> fn) {
  std::lock_guard lock(wmu_);
  if (closed_) return false;
  // Join workers that already ended so a long-running manager keeps no dead threads.
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();
      threads_.erase(it);
    }
  }
  finished_.clear();
  // The count goes up under wmu_ before the thread exists, so Wait and Close already see this work
  // even if the thread has not started yet.
  ++active_;
  // A thread cannot join itself, so it records its id in finished_ and a later spawn or Close
  // joins it.
  threads_.emplace_back([this, fn = std::move(fn)] {
    fn();
    std::lock_guard l(wmu_);
    finished_.push_back(std::this_thread::get_id());
    --active_;
    wcv_.notify_all();
  });
  return true;
}

// Counts work that runs on threads the manager does not own, such as timer callbacks, so Close
// waits for it; each true result must be matched by leave.
bool Manager::enter() {
  std::lock_guard lock(wmu_);
  if (closed_) return false;
  ++active_;
  return true;
}

void Manager::leave() {
  std::lock_guard lock(wmu_);
  --active_;
  wcv_.notify_all();
}

// closed_ is not set here, so new work may still start while waiting.
void Manager::Wait() {
  std::unique_lock lock(wmu_);
  wcv_.wait(lock, [this] { return active_ == 0; });
}

// --- lifecycle ---

base::Error Manager::Start() {
  // Checked once per Start; handleEvent uses this cached value for every event.
  ffmpeg_ = audiofile::FFmpegAvailable();
  auto w = new_watcher_();
  if (!w.ok()) return w.error();
  // The raw pointer is handed to the watch loop; watcher_ keeps ownership until Close resets it
  // after joining the loop.
  DirWatcher* raw = w.value().get();
  {
    std::lock_guard lock(mu_);
    watcher_ = std::move(w).value();
  }
  std::vector<config::WatchFolder> folders;
  if (cfg_ != nullptr) folders = cfg_->WatchFolders();
  // On error the new watcher is closed and released, and no watch loop starts.
  if (auto err = UpdateFolders(folders)) {
    std::lock_guard lock(mu_);
    (void)watcher_->Close();
    watcher_.reset();
    return err;
  }
  // Close closes the watcher and then joins this thread, so the loop is expected to end once its
  // watcher is closed.
  loop_ = std::thread([this, raw] { watchLoop(raw); });
  return {};
}

base::Error Manager::Close() {
  {
    std::lock_guard lock(wmu_);
    if (closed_) return {};
    // Setting this first makes spawn and enter refuse new work; a second Close returns an empty
    // error.
    closed_ = true;
  }
  (*cancel_)();
  base::Error err;
  {
    std::lock_guard lock(mu_);
    // Stopping and clearing the timers means a tick that still fires finds no entry and does
    // nothing.
    for (auto& [path, p] : timers_) {
      if (p.timer) p.timer->Stop();
    }
    timers_.clear();
    if (watcher_) err = watcher_->Close();
  }
  // The loop is joined before waiting for workers; any event it still handles cannot add timers,
  // because schedulePath checks the now-cancelled context.
  if (loop_.joinable()) loop_.join();
  {
    std::unique_lock lock(wmu_);
    wcv_.wait(lock, [this] { return active_ == 0; });
  }
  // No worker runs now and none can start: join them all.
  std::list<std::thread> threads;
  {
    std::lock_guard lock(wmu_);
    // Threads are joined outside wmu_ because each one takes wmu_ as it exits to record itself;
    // joining while holding it would deadlock.
    threads.swap(threads_);
    finished_.clear();
  }
  for (auto& t : threads) t.join();
  std::lock_guard lock(mu_);
  watcher_.reset();
  return err;
}

// --- folder list ---

void Manager::SetFolders(const std::vector<config::WatchFolder>& folders) {
  // Only the table changes: no watches and no scans. With duplicate ids the later folder wins.
  std::lock_guard lock(mu_);
  folders_.clear();
  for (const auto& f : folders) folders_[f.id] = f;
}

base::Error Manager::UpdateFolders(const std::vector<config::WatchFolder>& folders) {
  // The old table is kept to tell which folders have just become active or changed.
  std::map<std::string, config::WatchFolder, std::less<>> previous;
  {
    std::lock_guard lock(mu_);
    previous = folders_;
    folders_.clear();
    for (const auto& f : folders) folders_[f.id] = f;
    rebuildWatchList();
  }
  handleFolderReplays(previous, folders);
  std::vector<std::string> scans;
  // A folder is scanned when it is new, had an empty id, was disabled, or had its cleaned path or
  // subfolder setting change; "/in/" and "/in" clean alike, so that change alone triggers no scan.
  for (const auto& f : folders) {
    if (!f.enabled) continue;
    auto it = previous.find(f.id);
    if (it == previous.end() || it->second.id.empty() || !it->second.enabled ||
        base::filepath::Clean(it->second.path) != base::filepath::Clean(f.path) ||
        it->second.include_subfolders != f.include_subfolders) {
      scans.push_back(f.id);
    }
  }
  if (!scans.empty()) {
    // All scans run in order on one worker; once the manager is closing, spawn refuses and nothing
    // is scanned.
    spawn([this, scans = std::move(scans)] {
      for (const auto& id : scans) ScanFolder(id);
    });
  }
  // Walk and watch failures are only logged per folder or directory, never returned.
  return {};
}

void Manager::rebuildWatchList() {
  // Before Start there is no watcher, so only the folder table holds the new list.
  if (!watcher_) return;
  // Every watch is removed and added again on each rebuild; errors from Remove are ignored.
  for (const auto& [dir, id] : watched_dirs_) (void)watcher_->Remove(dir);
  watched_dirs_.clear();
  for (const auto& [id, folder] : folders_) {
    if (!folder.enabled) continue;
    const std::string root = base::filepath::Clean(folder.path);
    std::vector<std::string> dirs;
    if (folder.include_subfolders) {
      base::Error walk_err = base::Walk(
          root, [&dirs](const std::string& path, const base::FileInfo* info, const base::Error& err) {
            if (err) return err;
            if (info != nullptr && info->IsDir()) dirs.push_back(path);
            return base::Error();
          });
      // A walk error skips the whole folder after logging, so none of its directories gets a
      // watch.
      if (walk_err) {
        base::Logf("watch folders: {}: {}", safeFolderLogRef(folder),
                   logsafe::ErrorSummary(walk_err));
        continue;
      }
    } else {
      dirs.push_back(root);
    }
    for (const auto& dir : dirs) {
      // A directory whose watch fails is logged and left out of watched_dirs_, so events from it
      // are dropped.
      if (auto err = watcher_->Add(dir)) {
        base::Logf("watch folders: add watch {}: {}", logsafe::Path(dir),
                   logsafe::ErrorSummary(err));
        continue;
      }
      // Maps each directory to its folder id; when two folders share a directory, the one later in
      // id order wins.
      watched_dirs_[dir] = folder.id;
    }
  }
}

// --- events ---

void Manager::watchLoop(DirWatcher* watcher) {
  while (auto item = watcher->Next()) {
    // A watcher error is logged and the loop goes on with the next item.
    if (!item->ok()) {
      base::Logf("watch folders: change watcher error: {}", logsafe::ErrorSummary(item->error()));
      continue;
    }
    handleEvent(item->value());
  }
}

void Manager::handleEvent(const fswatch::Event& ev) {
  config::WatchFolder folder;
  {
    std::lock_guard lock(mu_);
    // Events are matched by the parent directory of the path; a directory that is not watched
    // means the event is ignored.
    auto dir = watched_dirs_.find(base::filepath::Dir(ev.path));
    if (dir == watched_dirs_.end()) return;
    auto f = folders_.find(dir->second);
    if (f == folders_.end() || !f->second.enabled) return;
    folder = f->second;
  }
  struct stat st{};
  // The stat runs outside mu_; a path that is already gone counts as a file, and its tick later
  // finds it unreadable and drops it.
  const bool is_dir = ::stat(ev.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // A new subdirectory of a recursive folder only gets a watch here; nothing already inside it is
  // scheduled.
  if (is_dir && folder.include_subfolders && (ev.Has(fswatch::kCreate) || ev.Has(fswatch::kRename))) {
    std::lock_guard lock(mu_);
    // Add returns an empty error on success; only then is the cleaned path recorded.
    if (watcher_ && !watcher_->Add(ev.path)) watched_dirs_[base::filepath::Clean(ev.path)] = folder.id;
    return;
  }
  if (!is_dir && IsMediaPath(ev.path, ffmpeg_) &&
      (ev.Has(fswatch::kCreate) || ev.Has(fswatch::kWrite) || ev.Has(fswatch::kRename))) {
    schedulePath(ev.path, folder);
  }
}

void Manager::schedulePath(const std::string& path, const config::WatchFolder& folder) {
  // Keyed by the absolute path so different spellings of one file share one pending entry; a path
  // that cannot be made absolute is dropped.
  auto abs = base::filepath::Abs(path);
  if (!abs.ok()) return;
  std::lock_guard lock(mu_);
  // After Close cancels the context no new timer is armed.
  if (ctx_.Err()) return;
  Pending& p = timers_[abs.value()];
  if (p.timer) p.timer->Stop();
  // Bumping the generation makes a tick of the replaced timer, already firing, fail the gen check
  // and do nothing, so each event restarts the quiet time.
  p.gen = ++next_gen_;
  p.folder = folder;
  p.last_size = -1;
  p.readings = 0;
  armLocked(abs.value(), p, kDebounce);
}

void Manager::armLocked(const std::string& abs, Pending& p, base::Duration d) {
  // The callback carries the path and generation by value, not the Pending entry, which may be
  // erased or replaced before it runs.
  p.timer = timer_factory_->AfterFunc(d, [this, abs, gen = p.gen] { onStabilityTick(abs, gen); });
}

// One reading of the file's size, on a timer: the first after the quiet time, then one per poll.
// A size that still changes at the third reading starts the quiet time again.
void Manager::onStabilityTick(const std::string& abs, std::uint64_t gen) {
  // A tick arriving after Close has begun does nothing.
  if (!enter()) return;
  struct stat st{};
  const bool readable = ::stat(abs.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  std::optional<config::WatchFolder> take;
  {
    std::lock_guard lock(mu_);
    auto it = timers_.find(abs);
    // A stale tick, whose entry was removed or re-armed with a newer generation, changes nothing.
    if (it != timers_.end() && it->second.gen == gen) {
      Pending& p = it->second;
      const std::int64_t size = readable ? static_cast<std::int64_t>(st.st_size) : -1;
      ++p.readings;
      if (!readable) {
        timers_.erase(it);
      } else if (size > 0 && size == p.last_size) {
        take = p.folder;
        timers_.erase(it);
      } else if (p.readings >= 3) {
        if (size == p.last_size) {
          timers_.erase(it);  // empty all along: never taken
        } else {
          p.readings = 0;
          p.last_size = -1;
          armLocked(abs, p, kDebounce);
        }
      } else {
        p.last_size = size;
        armLocked(abs, p, kStablePoll);
      }
    }
  }
  // runBatch is called outside mu_ because it takes mu_ itself and reads the history.
  if (take) runBatch({abs}, kKindEvent, *take);
  // runBatch hands the transcription to its own worker, so this tick ends without waiting for it.
  leave();
}

// --- batches ---

bool Manager::shouldProcess(std::string_view folder_id, std::string_view path) {
  // Without history every file counts as new.
  if (!hist_) return true;
  auto latest = hist_->LatestBySourcePath(path);
  if (latest.ok()) {
    // A file is skipped when its newest history entry came from this same folder (ids compared
    // trimmed), and processed when it came from another.
    return base::TrimSpace(latest.value().ingestion.watch_folder_id) != base::TrimSpace(folder_id);
  }
  // No history row means process; any other lookup error means skip.
  return base::Is(latest.error(), sqldb::kErrNoRows);
}

void Manager::runBatch(const std::vector<std::string>& paths, std::string_view kind,
                       const config::WatchFolder& folder) {
  if (paths.empty() || runner_ == nullptr) return;
  // One run id is shared by every job of this call.
  const std::string run_id = BatchRunID(folder.id, clock_->Now());
  // Resets skip the history check, since they must transcribe again files already recorded.
  const bool check = kind != kKindReset;
  std::vector<filebatch::FileSpec> jobs;
  std::vector<std::pair<std::string, std::string>> keys;
  for (const auto& path : paths) {
    auto key = std::make_pair(folder.id, path);
    {
      std::lock_guard lock(mu_);
      // The key is claimed before the history check, so a second caller for the same folder and
      // path skips it while the first holds it.
      if (!in_flight_.insert(key).second) continue;
    }
    if (check && !shouldProcess(folder.id, path)) {
      std::lock_guard lock(mu_);
      // A file skipped by the history check gives its claim back at once.
      in_flight_.erase(key);
      continue;
    }
    keys.push_back(std::move(key));
    filebatch::FileSpec job;
    const std::string base_name = base::filepath::Base(path);
    job.ID = folder.id + "-" + base_name;
    job.Path = path;
    job.DisplayName = base_name;
    job.ModeRef = folder.mode_ref;
    job.ModelOverride = folder.model_override;
    job.OutputDir = folder.output_dir;
    // Keeps the file's subfolder under the output folder, falling back to the base name.
    job.OutputRelativePath = OutputRelativePath(folder.path, path);
    job.ExportFormats = folder.export_formats;
    job.EnableLLM = folder.llm_cleanup;
    job.Source = "transcribe";
    job.Ingestion.batch_run_id = run_id;
    job.Ingestion.file_job_id = job.ID;
    job.Ingestion.ingestion_kind = std::string(kind);
    job.Ingestion.source_media_path = path;
    job.Ingestion.watch_folder_id = folder.id;
    jobs.push_back(std::move(job));
  }
  // When every path was skipped, no worker is started.
  if (jobs.empty()) return;
  auto release = [this](const std::vector<std::pair<std::string, std::string>>& done) {
    std::lock_guard lock(mu_);
    for (const auto& k : done) in_flight_.erase(k);
  };
  // Jobs, keys and folder are copied into the worker; the keys are released after the run whether
  // or not files failed.
  const bool started = spawn([this, jobs, keys, folder, release] {
    filebatch::BatchStatus status = runSpecs(jobs, nullptr, folder);
    if (status.Failed > 0) {
      base::Logf("watch folders: {} completed with {} failure(s)", safeFolderLogRef(folder),
                 status.Failed);
    }
    release(keys);
  });
  // When the manager is closing, the worker never runs, so the claims are released here to avoid
  // holding them forever.
  if (!started) release(keys);
}

filebatch::BatchStatus Manager::runSpecs(const std::vector<filebatch::FileSpec>& specs,
                                         const filebatch::Reporter& reporter,
                                         const config::WatchFolder& folder) {
  if (specs.empty() || runner_ == nullptr) return {};
  // Every spec from runBatch carries the same run id, so the first one's id names the run.
  filebatch::BatchStatus status =
      runner_->Run(ctx_, specs.front().Ingestion.batch_run_id, specs, reporter);
  notifyBatchCompletion(specs, status, folder);
  return status;
}

void Manager::notifyBatchCompletion(const std::vector<filebatch::FileSpec>& specs,
                                    const filebatch::BatchStatus& status,
                                    const config::WatchFolder& folder) {
  // Only event batches notify; scans, resets and replays stay silent.
  if (specs.empty() || specs.front().Ingestion.ingestion_kind != kKindEvent) return;
  if (!notifier_ || cfg_ == nullptr || !cfg_->NotificationsEnabled()) return;
  std::vector<CompletionFile> files;
  files.reserve(status.Files.size());
  for (const auto& f : status.Files) {
    // Null file results are left out of the notification.
    if (f) files.push_back({f->Name, f->Path, f->Error});
  }
  notifier_("Talvor", CompletionBody(folder, files, status.Failed));
}

// --- scans and resets ---

void Manager::ScanAll() {
  // Enabled folders are copied under the lock and scanned outside it, since ScanFolder takes mu_
  // itself.
  std::vector<config::WatchFolder> folders;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, f] : folders_) {
      if (f.enabled) folders.push_back(f);
    }
  }
  for (const auto& f : folders) ScanFolder(f.id);
}

void Manager::ScanFolder(std::string_view id) {
  config::WatchFolder folder;
  {
    std::lock_guard lock(mu_);
    auto it = folders_.find(id);
    // The folder is read again here, so one disabled since the caller looked it up is skipped.
    if (it == folders_.end() || !it->second.enabled) return;
    folder = it->second;
  }
  auto media = CollectFolderMedia(folder.path, folder.include_subfolders);
  if (!media.ok()) {
    base::Logf("watch folders: scan {}: {}", safeFolderLogRef(folder),
               logsafe::ErrorSummary(media.error()));
    return;
  }
  // As a scan, this keeps the history check: files whose newest entry came from this folder are
  // not queued again.
  runBatch(media.value(), kKindScan, folder);
}

std::optional<config::WatchFolder> Manager::resolveFolder(std::string_view id) {
  // The configuration is searched first with both ids trimmed; the folder table is then searched
  // with the trimmed id as an exact key.
  const std::string_view want = base::TrimSpace(id);
  if (cfg_ != nullptr) {
    for (auto& f : cfg_->WatchFolders()) {
      if (base::TrimSpace(f.id) == want) return f;
    }
  }
  std::lock_guard lock(mu_);
  auto it = folders_.find(want);
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

void Manager::ResetFolder(std::string_view id) {
  auto folder = resolveFolder(id);
  if (!folder || !hist_) return;
  auto entries = hist_->ByWatchFolderID(folder->id);
  if (!entries.ok()) {
    base::Logf("watch folders: reset {}: {}", safeFolderLogRef(*folder),
               logsafe::ErrorSummary(entries.error()));
    return;
  }
  // Each recorded source path is queued once, in byte order; as a reset it skips the history
  // check, but paths already in flight are still skipped.
  runBatch(uniqueLatestPaths(entries.value()), kKindReset, *folder);
}

}  // namespace talvor::watchfolders
