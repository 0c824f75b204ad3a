/*
 * Hands out sequential job ids and keeps each job's batch status in a map under one mutex; Update
 * clamps progress after every change, and Get returns a copy.
 */
#include "ui/job_store.h"

namespace talvor::ui {

std::string JobStore::New() {
  std::lock_guard lock(mu_);
  // Pre-increment makes the first id "1", and the counter only grows, so no id is issued twice.
  std::string id = std::to_string(++seq_);
  filebatch::BatchStatus& st = jobs_[id];
  st.ID = id;
  st.Stage = std::string(filebatch::kStageQueued);
  st.Message = std::string(kJobWaitingMessage);
  st.NullFiles = true;
  return id;
}

void JobStore::Update(const std::string& id,
                      const std::function<void(filebatch::BatchStatus&)>& change) {
  std::lock_guard lock(mu_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return;
  change(it->second);
  // Clamping after the caller's change keeps progress within 0 to 1 whatever `change` wrote; for
  // example, -0.2 becomes 0 and 1.5 becomes 1.
  double& p = it->second.Progress;
  if (!(p >= 0)) p = 0;  // NaN too
  if (p > 1) p = 1;
}

std::optional<filebatch::BatchStatus> JobStore::Get(const std::string& id) const {
  std::lock_guard lock(mu_);
  const auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace talvor::ui
