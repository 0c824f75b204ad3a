/*
 * Turns watcher events into debounced reloads: WatchLoop reads until Next yields nothing, and each
 * create or write re-arms one timer whose callback reloads unless destruction has begun.
 */
#include <mutex>

#include "base/log.h"
#include "config/manager.h"

namespace talvor::config {

void Manager::WatchLoop() {
  while (std::optional<base::Result<fswatch::Event>> item = watcher_->Next()) {
    if (!item->ok()) {
      base::Logf("config: watcher error: {}", item->error());
      continue;
    }
    // Removal, renaming and attribute changes alone leave the settings as they are.
    const fswatch::Event& event = item->value();
    if (!event.Has(fswatch::kCreate) && !event.Has(fswatch::kWrite)) continue;
    std::unique_lock lock(mu_);
    ArmDebounceLocked();
  }
}

void Manager::ArmDebounceLocked() {
  std::lock_guard g(expiries_mu_);
  // When Stop reports that it stopped the old timer, that timer's counted expiry is withdrawn; the
  // new timer is then counted.
  if (debounce_ && debounce_->Stop()) --pending_expiries_;
  ++pending_expiries_;
  debounce_ = timers_->AfterFunc(kReloadDebounce, [this] { DebounceFired(); });
}

void Manager::DebounceFired() {
  bool run = false;
  {
    std::lock_guard g(expiries_mu_);
    run = !destroying_;
  }
  if (run) ReloadAndNotify(path_);
  std::lock_guard g(expiries_mu_);
  --pending_expiries_;
  expiries_cv_.notify_all();
}

}  // namespace talvor::config
