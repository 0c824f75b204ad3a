#pragma once

// WorkerGroup: every worker the runtime starts goes through one group, which hands it a stop
// token and knows which workers still run, so shutdown can ask them to stop and wait for them
// with a deadline instead of leaving threads behind unaccounted.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/duration.h"
#include "base/stop_signal.h"

namespace talvor::app {

class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  // Waits for every worker: a worker must never outlive the group it reports to.
  ~WorkerGroup();

  // Starts `work` on a detached thread of its own, under `name`. The signal it receives closes
  // when the group is asked to stop.
  void Spawn(std::string name, std::function<void(const base::StopSignal&)> work);

  // Closes the stop signal every worker (started or still to start) receives.
  void RequestStop();

  // Waits until every worker has ended or `timeout` passes; the names of those still running
  // (empty when all ended), in the order they were started.
  std::vector<std::string> Drain(base::Duration timeout);

  // How many workers run now.
  size_t Running() const;

 private:
  void Finished(uint64_t id);

  base::StopSignal stop_;
  mutable std::mutex mu_;
  std::condition_variable done_;
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::string> running_;  // by start order
};

}  // namespace talvor::app
