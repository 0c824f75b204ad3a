/*
 * Runs each worker on a detached thread and records its name in running_, keyed by a rising id
 * under mu_. The thread's last act is Finished, which removes the entry and wakes whoever waits on
 * done_. Drain waits on done_ with a deadline and the destructor waits without one; RequestStop
 * closes the one shared stop signal.
 */
#include "app/worker_group.h"

#include <thread>

namespace talvor::app {

WorkerGroup::~WorkerGroup() {
  std::unique_lock lock(mu_);
  // This wait has no deadline, so a worker that never returns blocks destruction.
  done_.wait(lock, [&] { return running_.empty(); });
}

void WorkerGroup::Spawn(std::string name, std::function<void(const base::StopSignal&)> work) {
  uint64_t id;
  {
    std::lock_guard lock(mu_);
    id = next_id_++;
    // The worker is registered before its thread starts, so Running and Drain count it at once.
    running_.emplace(id, std::move(name));
  }
  // As the test with the early worker shows, a copy taken before RequestStop still sees the later
  // close.
  std::thread([this, id, work = std::move(work), stop = stop_] {
    work(stop);
    Finished(id);
  }).detach();
}

void WorkerGroup::Finished(uint64_t id) {
  std::lock_guard lock(mu_);
  running_.erase(id);
  // Notified under the lock: the destructor may free the group as soon as it sees the map empty.
  done_.notify_all();
}

void WorkerGroup::RequestStop() { stop_.Close(); }

std::vector<std::string> WorkerGroup::Drain(base::Duration timeout) {
  std::unique_lock lock(mu_);
  // When the deadline passes, the names still running are returned in id order, which is start
  // order.
  done_.wait_for(lock, timeout.ToChrono(), [&] { return running_.empty(); });
  std::vector<std::string> names;
  names.reserve(running_.size());
  for (const auto& [id, name] : running_) names.push_back(name);
  return names;
}

size_t WorkerGroup::Running() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

}  // namespace talvor::app
