#pragma once

// The watched-folder manager: keeps the configured watched folders transcribed. It watches each
// enabled folder, waits until a new or changed media file has been quiet and its size settled,
// and hands it to the batch runner; it scans folders when they become active and on request,
// and resets a folder by transcribing again every source the history records for it.
//
// Every worker it starts (batches, scans, the watch loop, timer callbacks) is tracked: Close
// cancels running batches before their next file and returns only after all of them ended, so
// nothing the manager borrows is used after Close.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/duration.h"
#include "base/error.h"
#include "base/timer.h"
#include "base/context.h"
#include "config/runtime.h"
#include "filebatch/service.h"
#include "processing/reprocess.h"
#include "watchfolders/sources.h"

namespace talvor::config {
class Manager;
}

namespace talvor::watchfolders {

inline constexpr std::string_view kKindScan = "watched_folder_scan";
inline constexpr std::string_view kKindEvent = "watched_folder_event";
inline constexpr std::string_view kKindReset = "watched_folder_reset";
inline constexpr std::string_view kKindModelReplay = "watched_folder_model_replay";
inline constexpr std::string_view kKindModeReplay = "watched_folder_mode_replay";

// What a replay gives back: its status, and the error that ended it before anything ran.
struct ReplayResult {
  filebatch::BatchStatus status;
  base::Error err;
};

// Quiet time after a path's last event, and the pause between stability readings.
inline constexpr base::Duration kDebounce = 1200 * base::kMillisecond;
inline constexpr base::Duration kStablePoll = 400 * base::kMillisecond;

using Notifier = std::function<void(std::string_view title, std::string_view body)>;

class Manager;
using Option = std::function<void(Manager&)>;

Option WithNotifier(Notifier notifier);
// Where time and timers come from (both must outlive the manager).
Option WithClock(const base::Clock& clock);
Option WithTimers(base::TimerFactory& timers);
// How Start makes its watcher; the inotify watcher by default.
Option WithWatcherFactory(WatcherFactory factory);
// The LLM settings of the mode replays (SetReprocessConfig at creation).
Option WithReprocessConfig(processing::ProcessorPtr client, std::string default_prompt,
                           std::string provider, std::string model);

// The progress records of a mode replay: one file per entry, updated on the replay's one
// thread; each change is reported as a copy when there is a reporter.
filebatch::BatchStatus newReplayStatus(std::string_view folder_id,
                                       const std::vector<history::Entry>& entries,
                                       const base::Time& now);
void updateReplayStatus(filebatch::BatchStatus& status, std::size_t i, std::string_view stage,
                        std::string_view message, std::string_view error,
                        std::optional<filebatch::FileResult> result, bool done, double progress,
                        const base::Time& now, const filebatch::Reporter& reporter);
void finalizeReplayStatus(filebatch::BatchStatus& status, const base::Time& now,
                          const filebatch::Reporter& reporter);

class Manager {
 public:
  // `cfg` and `runner` may be null and must outlive the manager; `hist` may be null.
  static std::unique_ptr<Manager> New(const config::Manager* cfg,
                                      std::unique_ptr<HistorySource> hist,
                                      filebatch::batchRunner* runner,
                                      std::vector<Option> options = {});
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  void SetHistoryChangedFunc(std::function<void()> fn);
  // Replaces the LLM settings the mode replays use; model replays use the batch service's.
  void SetReprocessConfig(processing::ProcessorPtr client, std::string default_prompt,
                          std::string provider, std::string model);

  // Makes the watcher, applies the configured folders and starts the watch loop.
  base::Error Start();
  // Stops timers and the watcher, cancels running batches and waits for every worker.
  base::Error Close();
  // Waits until every started scan, batch and timer callback has ended, cancelling nothing.
  void Wait();

  // Applies a new folder list: watch list, activation scans.
  base::Error UpdateFolders(const std::vector<config::WatchFolder>& folders);
  // Fills the folder table only, for one-shot scans and resets.
  void SetFolders(const std::vector<config::WatchFolder>& folders);

  // Re-transcribes the folder's source files ("" or "retranscribe"); runs on the caller's thread.
  ReplayResult ReplayFolder(std::string_view id, std::string_view action,
                            const processing::ReprocessSelectors& selectors,
                            std::string_view model_ref, const filebatch::Reporter& reporter);

  void ScanAll();
  void ScanFolder(std::string_view id);
  void ResetFolder(std::string_view id);

 private:
  friend Option WithNotifier(Notifier);
  friend Option WithClock(const base::Clock&);
  friend Option WithTimers(base::TimerFactory&);
  friend Option WithWatcherFactory(WatcherFactory);
  friend Option WithReprocessConfig(processing::ProcessorPtr, std::string, std::string,
                                    std::string);

  Manager() = default;

  // One path waiting for quiet and a settled size. `gen` tells its timers from later ones.
  struct Pending {
    std::uint64_t gen = 0;
    std::unique_ptr<base::Timer> timer;
    config::WatchFolder folder;
    std::int64_t last_size = -1;
    int readings = 0;
  };

  void rebuildWatchList();  // with mu_ held
  void watchLoop(DirWatcher* watcher);
  void handleEvent(const fswatch::Event& ev);
  void schedulePath(const std::string& path, const config::WatchFolder& folder);
  void armLocked(const std::string& abs, Pending& p, base::Duration d);  // with mu_ held
  void onStabilityTick(const std::string& abs, std::uint64_t gen);
  void runBatch(const std::vector<std::string>& paths, std::string_view kind,
                const config::WatchFolder& folder);
  filebatch::BatchStatus runSpecs(const std::vector<filebatch::FileSpec>& specs,
                                  const filebatch::Reporter& reporter,
                                  const config::WatchFolder& folder);
  bool shouldProcess(std::string_view folder_id, std::string_view path);
  std::optional<config::WatchFolder> resolveFolder(std::string_view id);
  void notifyBatchCompletion(const std::vector<filebatch::FileSpec>& specs,
                             const filebatch::BatchStatus& status,
                             const config::WatchFolder& folder);

  using FolderTable = std::map<std::string, config::WatchFolder, std::less<>>;
  void handleFolderReplays(const FolderTable& previous,
                           const std::vector<config::WatchFolder>& folders);
  processing::ReprocessSelectors automaticSelectors(const config::WatchFolder& folder) const;
  ReplayResult replayModel(const processing::ReprocessSelectors& selectors,
                           std::string_view model_ref, const filebatch::Reporter& reporter,
                           const config::WatchFolder& folder);
  ReplayResult replayMode(const processing::ReprocessSelectors& selectors,
                          const filebatch::Reporter& reporter, const config::WatchFolder& folder);
  // Reprocesses and stores one entry of a mode replay; the error ends that entry only.
  base::Result<history::Entry> replayModeEntry(const history::Entry& entry,
                                               const processing::ReprocessSelectors& selectors,
                                               const config::WatchFolder& folder,
                                               filebatch::BatchStatus& status, std::size_t i,
                                               const filebatch::Reporter& reporter);
  base::Result<std::vector<filebatch::FileSpec>> buildReplayModelSpecs(
      const std::vector<history::Entry>& entries, const processing::ReprocessSelectors& selectors,
      std::string_view model_ref, const config::WatchFolder& folder);

  // Worker tracking. spawn is false (and runs nothing) once the manager is closing.
  bool spawn(std::function<void()> fn);
  bool enter();
  void leave();

  const config::Manager* cfg_ = nullptr;
  std::unique_ptr<HistorySource> hist_;
  filebatch::batchRunner* runner_ = nullptr;
  Notifier notifier_;
  std::function<void()> history_fn_;
  // The mode replays' LLM settings.
  mutable std::shared_mutex llm_mu_;
  processing::ProcessorPtr llm_client_;
  std::string default_prompt_;
  std::string llm_provider_;
  std::string llm_model_;
  const base::Clock* clock_ = &base::SystemClock();
  base::TimerFactory* timer_factory_ = &base::SystemTimers();
  WatcherFactory new_watcher_ = NewSystemWatcher;
  bool ffmpeg_ = false;
  // Given to every batch; cancelled by Close.
  base::Context ctx_ = base::Context::Background();
  std::optional<base::CancelFunc> cancel_;

  std::mutex mu_;  // the tables below
  std::unique_ptr<DirWatcher> watcher_;
  std::map<std::string, config::WatchFolder, std::less<>> folders_;
  std::map<std::string, std::string, std::less<>> watched_dirs_;
  std::map<std::string, Pending, std::less<>> timers_;
  std::set<std::pair<std::string, std::string>, std::less<>> in_flight_;  // folder id, path
  std::uint64_t next_gen_ = 0;

  std::mutex wmu_;  // worker tracking
  std::condition_variable wcv_;
  bool closed_ = false;
  int active_ = 0;
  std::list<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::thread loop_;
};

}  // namespace talvor::watchfolders
