#pragma once

// Internal to the timer services: the deadline-ordered queue and the handle both services hand
// out. Not for use outside src/base.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/timer.h"

namespace talvor::base::timer_detail {

// One armed timer. Every field is guarded by the owning service's mutex.
struct Entry {
  int64_t deadline = 0;  // nanoseconds on the service's own time line
  uint64_t seq = 0;      // arming order, to break ties
  bool pending = true;
  std::function<void()> fn;
};

// `at + d`, saturating instead of wrapping, so a huge duration means "never" rather than "now".
int64_t DeadlineAfter(int64_t at, Duration d);

class Queue {
 public:
  // Arms a new entry; the caller holds the service's mutex.
  std::shared_ptr<Entry> Push(int64_t deadline, std::function<void()> fn);
  // Takes a pending entry out; its callback moves to `dropped` so that the caller can destroy it
  // after releasing the mutex. False when the entry was no longer pending.
  bool Stop(Entry& entry, std::function<void()>& dropped);
  // Moves the callbacks of every entry with deadline <= now to `out`, in due order.
  void PopDue(int64_t now, std::vector<std::function<void()>>& out);
  // Drops every pending entry (the service is going away), callbacks into `dropped`.
  void Clear(std::vector<std::function<void()>>& dropped);

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  int64_t next_deadline() const { return entries_.begin()->first.first; }

 private:
  uint64_t next_seq_ = 0;
  std::map<std::pair<int64_t, uint64_t>, std::shared_ptr<Entry>> entries_;
};

// What a handle needs from its service: the mutex and the queue it guards.
struct Core {
  std::mutex mu;
  Queue queue;
};

class QueuedTimer final : public Timer {
 public:
  QueuedTimer(std::shared_ptr<Core> core, std::shared_ptr<Entry> entry)
      : core_(std::move(core)), entry_(std::move(entry)) {}
  ~QueuedTimer() override { Stop(); }
  bool Stop() override;

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<Entry> entry_;
};

}  // namespace talvor::base::timer_detail
