/*
 * Adapts the fswatch library's watcher to the FileWatcher interface, so the configuration manager
 * can take either the platform watcher or a test double; every call forwards unchanged to the
 * owned fswatch::Watcher.
 */
#include "config/file_watcher.h"

#include <utility>

#include "fswatch/watcher.h"

namespace talvor::config {
namespace {

class SystemFileWatcher final : public FileWatcher {
 public:
  explicit SystemFileWatcher(std::unique_ptr<fswatch::Watcher> w) : w_(std::move(w)) {}

  base::Error Add(std::string_view path) override { return w_->Add(path); }
  std::optional<base::Result<fswatch::Event>> Next() override { return w_->Next(); }
  base::Error Close() override { return w_->Close(); }

 private:
  std::unique_ptr<fswatch::Watcher> w_;
};

}  // namespace

base::Result<std::unique_ptr<FileWatcher>> NewSystemFileWatcher() {
  // A failure to create the platform watcher is returned as is.
  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<fswatch::Watcher> w, fswatch::Watcher::New());
  return std::unique_ptr<FileWatcher>(std::make_unique<SystemFileWatcher>(std::move(w)));
}

}  // namespace talvor::config
