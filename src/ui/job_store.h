#pragma once

// The job records of the settings service's long work (uploads, watched-folder replays): one
// lock, one counter, one map per store. Records are batch statuses; they are never removed.
// Workers hold the store by shared ownership, so a job still running when the service stops
// never touches a destroyed store.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "filebatch/status.h"

namespace talvor::ui {

inline constexpr std::string_view kJobWaitingMessage = "Waiting to start...";

class JobStore {
 public:
  // Files a queued record under the next id ("1", "2", ...) and gives the id.
  std::string New();
  // Applies `change` to the record filed under `id`, then holds its progress within 0 to 1; an
  // unknown id is ignored.
  void Update(const std::string& id, const std::function<void(filebatch::BatchStatus&)>& change);
  // A copy of the record, taken under the lock.
  std::optional<filebatch::BatchStatus> Get(const std::string& id) const;

 private:
  mutable std::mutex mu_;
  std::int64_t seq_ = 0;
  std::map<std::string, filebatch::BatchStatus, std::less<>> jobs_;
};

}  // namespace talvor::ui
