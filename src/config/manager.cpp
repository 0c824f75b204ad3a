#include "config/manager.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "config/defaults_text.h"
#include "config/envelope.h"
#include "logsafe/logsafe.h"
#include "store/private_files.h"

namespace talvor::config {
namespace {

std::string ProcessEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

}  // namespace

Manager::Manager(std::string path, ManagerOptions options)
    : path_(std::move(path)),
      dir_(base::filepath::Dir(path_)),
      creds_(options.store ? std::move(options.store) : NewCredentialStore()),
      timers_(options.timers ? options.timers : &base::SystemTimers()),
      getenv_(options.getenv ? std::move(options.getenv) : ProcessEnv) {
  cfg_ = DefaultsTemplate();
  status_ = {.source = std::string(kStatusPrimary),
             .message = "",
             .primary_path = path_,
             .last_good_path = base::filepath::Join(dir_, kLastGoodConfigName)};
}

base::Result<std::unique_ptr<Manager>> Manager::Load(std::string_view path,
                                                     ManagerOptions options) {
  TALVOR_RETURN_IF_ERROR(store::EnsurePrivateDir(base::filepath::Dir(path)));
  FileWatcherFactory new_watcher =
      options.new_watcher ? std::move(options.new_watcher) : NewSystemFileWatcher;
  std::unique_ptr<Manager> m(new Manager(std::string(path), std::move(options)));

  // A path that cannot be looked at is left to the read, which reports why.
  if (const base::Result<bool> exists = base::PathExists(m->path_); exists.ok() && !*exists) {
    if (base::Error err = WriteDefaults(m->path_, m->creds_.get())) {
      base::Logf("config: could not write default config: {}", err);
    }
  }
  m->LoadInitialSettings();

  // The moves rewrite config.yaml, which must not happen while it is broken and the settings
  // in force came from elsewhere.
  const bool primary = m->status_.source == kStatusPrimary;
  if (primary) {
    if (base::Error err = m->MigrateLegacyCredentials()) {
      base::Logf("config: could not migrate legacy LLM credentials: {}", err);
    }
  }

  TALVOR_ASSIGN_OR_RETURN(std::unique_ptr<FileWatcher> watcher, new_watcher());
  base::Error err = watcher->Add(m->path_);
  if (!err) err = m->EnsureCommunityAssetsFile();
  if (!err) err = watcher->Add(base::filepath::Join(m->dir_, kCommunityAssetsFileName));
  if (err) {
    (void)watcher->Close();
    return err;
  }
  m->watcher_ = std::move(watcher);

  if (primary) {
    if (base::Error err = m->MigrateInlineRulePackages()) {
      base::Logf("config: community asset migration skipped: {}", err);
    }
  }
  m->watch_worker_ = std::thread([mp = m.get()] { mp->WatchLoop(); });
  return m;
}

void Manager::LoadInitialSettings() {
  const base::Error err = ReloadLocked(path_);
  if (!err) return;
  if (!ReloadLocked(status_.last_good_path)) {
    status_.source = kStatusLastGood;
    status_.message = kLastGoodMessage;
    base::Logf("config: parse error on load: {} — using last known good config from {}", err,
               logsafe::Path(status_.last_good_path));
    return;
  }
  // The settings stay the plain template, nothing bound, until a reload succeeds.
  status_.source = kStatusDefaults;
  status_.message = kDefaultsMessage;
  base::Logf("config: parse error on load: {} — using defaults", err);
}

Manager::~Manager() {
  Close();
  if (watch_worker_.joinable()) watch_worker_.join();
  {
    std::unique_lock lock(mu_);
    if (debounce_ && debounce_->Stop()) {
      std::lock_guard g(expiries_mu_);
      --pending_expiries_;
    }
    debounce_.reset();
  }
  std::unique_lock g(expiries_mu_);
  destroying_ = true;
  expiries_cv_.wait(g, [this] { return pending_expiries_ == 0; });
}

void Manager::Close() {
  if (watcher_) (void)watcher_->Close();
}

void Manager::OnChange(ChangeListener listener) {
  std::unique_lock lock(mu_);
  on_change_.push_back(std::move(listener));
}

void Manager::OnStatusChange(StatusListener listener) {
  std::unique_lock lock(mu_);
  on_status_.push_back(std::move(listener));
}

config::Status Manager::Status() const {
  std::shared_lock lock(mu_);
  return status_;
}

base::Error Manager::EnsurePrimaryConfigActive() const {
  std::shared_lock lock(mu_);
  if (status_.source != kStatusPrimary) return base::NewError(std::string(kFallbackRefusal));
  return {};
}

base::Error Manager::EnsureCommunityAssetsFile() const {
  return config::EnsureCommunityAssetsFile(dir_, creds_.get());
}

std::string Manager::Env(std::string_view name) const { return getenv_(name); }

}  // namespace talvor::config
