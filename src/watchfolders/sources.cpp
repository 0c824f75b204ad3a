/*
 * Adapts the real history log and filesystem watcher to the manager's narrow interfaces. LogSource
 * forwards each history query and Add to a log it holds by reference, so that log must outlive it;
 * SystemWatcher owns an fswatch watcher and forwards every call to it. The two factory functions
 * at the end are how callers obtain either adapter.
 */
#include "watchfolders/sources.h"

#include "fswatch/watcher.h"
#include "history/log.h"

namespace talvor::watchfolders {
namespace {

class LogSource final : public HistorySource {
 public:
  explicit LogSource(history::Log& log) : log_(log) {}
  base::Result<history::Entry> LatestBySourcePath(std::string_view path) override {
    return log_.LatestBySourcePath(path);
  }
  base::Result<std::vector<history::Entry>> ByWatchFolderID(std::string_view id) override {
    return log_.ByWatchFolderID(id);
  }
  base::Result<history::ModeSnapshot> ModeSnapshotByID(std::int64_t id) override {
    return log_.ModeSnapshotByID(id);
  }
  base::Result<history::ReplacementSnapshot> ReplacementSnapshotByID(std::int64_t id) override {
    return log_.ReplacementSnapshotByID(id);
  }
  base::Error Add(const history::Entry& entry, int max_entries) override {
    return log_.Add(entry, max_entries);
  }

 private:
  // Not owned: the caller of LogHistory keeps the log alive.
  history::Log& log_;
};

class SystemWatcher final : public DirWatcher {
 public:
  explicit SystemWatcher(std::unique_ptr<fswatch::Watcher> w) : w_(std::move(w)) {}
  base::Error Add(std::string_view dir) override { return w_->Add(dir); }
  base::Error Remove(std::string_view dir) override { return w_->Remove(dir); }
  std::optional<base::Result<fswatch::Event>> Next() override { return w_->Next(); }
  base::Error Close() override { return w_->Close(); }

 private:
  std::unique_ptr<fswatch::Watcher> w_;
};

}  // namespace

std::unique_ptr<HistorySource> LogHistory(history::Log& log) {
  return std::make_unique<LogSource>(log);
}

base::Result<std::unique_ptr<DirWatcher>> NewSystemWatcher() {
  auto w = fswatch::Watcher::New();
  // A watcher that cannot be created yields its error and no wrapper.
  if (!w.ok()) return w.error();
  // Converted explicitly so the Result holds the interface pointer.
  return std::unique_ptr<DirWatcher>(std::make_unique<SystemWatcher>(std::move(w).value()));
}

}  // namespace talvor::watchfolders
