/*
 * Keeps one shared Record per destination path in a map guarded by State::mu. StartOrJoin gives
 * the first caller an owner Ticket and later callers joiner Tickets on the same Record. Both
 * Report and a joiner's first listener call take the record's deliver mutex before mu, and they
 * call listeners with only deliver held. Finish stores the result, drops the map entry and wakes
 * Wait through done_cv. The Tickets' shared_ptrs keep the Record alive after that.
 */
#include "models/inflight.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace talvor::models {

struct InflightRegistry::Record {
  // Held while listeners are called, taken before the registry's lock: a joiner's first call
  // and the owner's reports reach every listener one at a time and in order.
  std::mutex deliver;
  // done, err and progress are read and written only under State::mu.
  bool done = false;
  base::Error err;
  double progress = 0;
  // Replaced, never changed, when a listener joins: a report copies only the pointer.
  std::shared_ptr<const std::vector<ProgressFunc>> callbacks;
};

struct InflightRegistry::State {
  mutable std::mutex mu;
  std::condition_variable done_cv;
  // std::less<> lets Progress look up a string_view without building a string.
  std::map<std::string, std::shared_ptr<Record>, std::less<>> by_path;
};

InflightRegistry::InflightRegistry() : state_(std::make_unique<State>()) {}
InflightRegistry::~InflightRegistry() = default;

InflightRegistry::Ticket::Ticket(InflightRegistry* registry, std::shared_ptr<Record> record,
                                 std::string path, bool owner)
    : registry_(registry), record_(std::move(record)), path_(std::move(path)), owner_(owner) {}

InflightRegistry::Ticket::Ticket(Ticket&& other) noexcept
    : registry_(other.registry_),
      record_(std::move(other.record_)),
      path_(std::move(other.path_)),
      owner_(other.owner_) {
  // A moved-from ticket must not finish the transfer from its destructor.
  other.owner_ = false;
}

InflightRegistry::Ticket::~Ticket() {
  if (owner_ && record_) Finish(base::NewError("models: download abandoned"));
}

InflightRegistry::Ticket InflightRegistry::StartOrJoin(const std::string& path,
                                                       ProgressFunc listener) {
  std::unique_lock lock(state_->mu);
  auto it = state_->by_path.find(path);
  if (it == state_->by_path.end()) {
    auto record = std::make_shared<Record>();
    auto callbacks = std::make_shared<std::vector<ProgressFunc>>();
    if (listener) callbacks->push_back(std::move(listener));
    record->callbacks = std::move(callbacks);
    state_->by_path.emplace(path, record);
    return Ticket(this, std::move(record), path, true);
  }
  std::shared_ptr<Record> record = it->second;
  // mu is released because deliver must be taken first. The record may finish in between, which
  // the done check below catches.
  lock.unlock();
  if (listener) {
    std::lock_guard deliver(record->deliver);
    lock.lock();
    // A finished record gets no listener, and Wait on this ticket returns the stored error at
    // once.
    if (record->done) return Ticket(this, std::move(record), path, false);
    const double progress = record->progress;
    auto callbacks = std::make_shared<std::vector<ProgressFunc>>(*record->callbacks);
    callbacks->push_back(listener);
    record->callbacks = std::move(callbacks);
    lock.unlock();
    // deliver is still held here, so the owner's next Report waits until this first call returns.
    // Joining at 0.2 gives 0.2, then 0.6 and 1.0.
    if (progress > 0) listener(progress);
  }
  return Ticket(this, std::move(record), path, false);
}

double InflightRegistry::Progress(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->by_path.find(path);
  return it == state_->by_path.end() ? -1 : it->second->progress;
}

void InflightRegistry::Ticket::Report(double fraction) {
  if (!owner_ || !record_) return;
  std::lock_guard deliver(record_->deliver);
  std::shared_ptr<const std::vector<ProgressFunc>> callbacks;
  {
    std::lock_guard lock(registry_->state_->mu);
    record_->progress = fraction;
    callbacks = record_->callbacks;
  }
  // Calls go to the vector snapshotted under mu, so a listener joining meanwhile is not called
  // with this fraction.
  for (const ProgressFunc& cb : *callbacks) cb(fraction);
}

void InflightRegistry::Ticket::Finish(base::Error err) {
  if (!owner_ || !record_) return;
  State& s = *registry_->state_;
  {
    std::lock_guard lock(s.mu);
    record_->err = std::move(err);
    record_->done = true;
    auto it = s.by_path.find(path_);
    // Erases only when the entry is this record, leaving any other record under the path in place.
    if (it != s.by_path.end() && it->second == record_) s.by_path.erase(it);
  }
  // Notified after mu is released, and Wait rechecks done under mu.
  s.done_cv.notify_all();
  owner_ = false;
}

base::Error InflightRegistry::Ticket::Wait() {
  if (!record_) return {};
  State& s = *registry_->state_;
  std::unique_lock lock(s.mu);
  s.done_cv.wait(lock, [&] { return record_->done; });
  return record_->err;
}

InflightRegistry& Inflight() {
  // Allocated once and never deleted, so no destructor runs for it at exit.
  static InflightRegistry* registry = new InflightRegistry();
  return *registry;
}

double InflightDownloadProgress(std::string_view path) { return Inflight().Progress(path); }

}  // namespace talvor::models
