/*
 * Gives tests controllable versions of the manager's collaborators that can be observed across
 * threads. RecordingRunner records each batch's id and file specs and can be held inside Run until
 * released or cancelled; ScriptedHistory serves fixed entries, echoes snapshot ids and injects
 * errors through public fields; PushedWatcher hands out events a test pushes, blocking until one
 * arrives or it is closed. Each guards its state with a mutex because the manager calls it from
 * its own threads while the test reads it. OneWatcher turns a single watcher into a factory.
 */
#pragma once

// Doubles for the manager's tests: a recording batch runner, a scripted history and a watcher
// whose events the test pushes.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/stop_signal.h"
#include "sqldb/errors.h"
#include "base/context.h"
#include "filebatch/service.h"
#include "watchfolders/sources.h"

namespace talvor::watchfolders {

class RecordingRunner final : public filebatch::batchRunner {
 public:
  struct Call {
    std::string job_id;
    std::vector<filebatch::FileSpec> jobs;
  };

  filebatch::BatchStatus Run(const base::Context& ctx, std::string_view job_id,
                             const std::vector<filebatch::FileSpec>& jobs,
                             const filebatch::Reporter&) override {
    // The call is recorded and running_ raised before any hold, so WaitCalls and running() already
    // see a held batch.
    std::unique_lock lock(mu_);
    calls_.push_back({std::string(job_id), jobs});
    ++running_;
    cv_.notify_all();
    // A held runner stays in Run until released or asked to stop.
    while (hold_ && !ctx.Err()) cv_.wait_for(lock, std::chrono::milliseconds(5));
    --running_;
    // Sticky: once any batch ends cancelled, saw_stop stays true.
    saw_stop_ = saw_stop_ || static_cast<bool>(ctx.Err());
    cv_.notify_all();
    filebatch::BatchStatus out;
    out.ID = std::string(job_id);
    // The failed count comes from SetFailed whatever the files are, and each file status carries
    // only name and path.
    out.Failed = failed_;
    for (const auto& j : jobs) {
      filebatch::FileStatus f;
      f.Name = j.DisplayName;
      f.Path = j.Path;
      out.Files.push_back(std::make_shared<const filebatch::FileStatus>(std::move(f)));
    }
    return out;
  }

  void Hold() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard lock(mu_);
    hold_ = false;
    cv_.notify_all();
  }
  // Later batches report this many failed files.
  void SetFailed(int64_t failed) {
    std::lock_guard lock(mu_);
    failed_ = failed;
  }
  // Waits (bounded) until `n` batches have started.
  bool WaitCalls(size_t n) {
    std::unique_lock lock(mu_);
    // False if fewer than n batches have started within ten seconds.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  int running() const {
    std::lock_guard lock(mu_);
    return running_;
  }
  bool saw_stop() const {
    std::lock_guard lock(mu_);
    return saw_stop_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
  int64_t failed_ = 0;
  bool hold_ = false;
  int running_ = 0;
  bool saw_stop_ = false;
};

// Fields are public so tests can script it; a test changing them while the manager may be running
// takes mu_ first.
class ScriptedHistory final : public HistorySource {
 public:
  base::Result<history::Entry> LatestBySourcePath(std::string_view path) override {
    std::lock_guard lock(mu_);
    // An injected error wins; otherwise a path missing from `latest` gives kErrNoRows, as the
    // interface promises.
    if (latest_error) return latest_error;
    auto it = latest.find(std::string(path));
    if (it == latest.end()) return sqldb::kErrNoRows;
    return it->second;
  }
  base::Result<std::vector<history::Entry>> ByWatchFolderID(std::string_view id) override {
    std::lock_guard lock(mu_);
    // Every queried id is recorded, even when the query then fails.
    queried.emplace_back(id);
    if (by_folder_error) return by_folder_error;
    // Returned as given, so tests must list entries newest first as the interface states.
    return by_folder;
  }

  base::Result<history::ModeSnapshot> ModeSnapshotByID(std::int64_t id) override {
    std::lock_guard lock(mu_);
    // Both snapshot lookups echo the requested id; only this one can be made to fail.
    if (snapshot_error) return snapshot_error;
    history::ModeSnapshot s;
    s.id = id;
    return s;
  }
  base::Result<history::ReplacementSnapshot> ReplacementSnapshotByID(std::int64_t id) override {
    std::lock_guard lock(mu_);
    history::ReplacementSnapshot s;
    s.id = id;
    return s;
  }
  // max_entries is ignored, so nothing is pruned; with add_error set the entry is not kept.
  base::Error Add(const history::Entry& entry, int) override {
    std::lock_guard lock(mu_);
    if (add_error) return add_error;
    added.push_back(entry);
    return {};
  }
  std::vector<history::Entry> Added() {
    std::lock_guard lock(mu_);
    return added;
  }

  std::mutex mu_;
  base::Error snapshot_error;
  base::Error add_error;
  std::vector<history::Entry> added;
  std::map<std::string, history::Entry> latest;
  base::Error latest_error;
  std::vector<history::Entry> by_folder;
  base::Error by_folder_error;
  std::vector<std::string> queried;
};

class PushedWatcher final : public DirWatcher {
 public:
  base::Error Add(std::string_view dir) override {
    std::lock_guard lock(mu_);
    dirs_.emplace_back(dir);
    return {};
  }
  base::Error Remove(std::string_view) override { return {}; }
  std::optional<base::Result<fswatch::Event>> Next() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    // Closing takes precedence: events still queued are dropped once the watcher is closed.
    if (closed_) return std::nullopt;
    auto ev = std::move(queue_.front());
    queue_.pop_front();
    return ev;
  }
  base::Error Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
    return {};
  }
  // Waits (bounded) until the watcher has been closed.
  bool WaitClosed() {
    std::unique_lock lock(mu_);
    // False on a ten-second timeout.
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_; });
  }
  void Push(std::string path, uint32_t ops) {
    std::lock_guard lock(mu_);
    queue_.push_back(fswatch::Event{std::move(path), ops});
    cv_.notify_all();
  }
  std::vector<std::string> dirs() const {
    std::lock_guard lock(mu_);
    return dirs_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<base::Result<fswatch::Event>> queue_;
  std::vector<std::string> dirs_;
  bool closed_ = false;
};

// A factory that hands out this one watcher.
inline WatcherFactory OneWatcher(std::unique_ptr<DirWatcher> watcher) {
  // The move-only pointer sits in a shared_ptr so the lambda is copyable as std::function
  // requires; the first call takes it and any later call gets an empty pointer.
  auto held = std::make_shared<std::unique_ptr<DirWatcher>>(std::move(watcher));
  return [held]() -> base::Result<std::unique_ptr<DirWatcher>> { return std::move(*held); };
}

}  // namespace talvor::watchfolders
