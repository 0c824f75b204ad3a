/*
 * Keeps armed timers in a map keyed by (deadline, arming sequence), so begin() is the next due and
 * equal deadlines come out in arming order. Push, Stop, PopDue and Clear expect the caller to hold
 * the service's mutex. Each of them clears `pending` when it takes an entry out, so a later Stop
 * on that entry returns false.
 */
#include "base/timer_queue.h"

#include <limits>

namespace talvor::base::timer_detail {

int64_t DeadlineAfter(int64_t at, Duration d) {
  int64_t out = 0;
  // For example, an `at` near the int64 maximum plus a positive d clamps to the maximum, which is
  // later than any reachable time.
  if (__builtin_add_overflow(at, d.ns, &out)) {
    return d.ns > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

std::shared_ptr<Entry> Queue::Push(int64_t deadline, std::function<void()> fn) {
  auto entry = std::make_shared<Entry>();
  entry->deadline = deadline;
  entry->seq = next_seq_++;
  entry->fn = std::move(fn);
  entries_.emplace(std::pair(deadline, entry->seq), entry);
  return entry;
}

bool Queue::Stop(Entry& entry, std::function<void()>& dropped) {
  if (!entry.pending) return false;
  entry.pending = false;
  dropped = std::move(entry.fn);
  entries_.erase(std::pair(entry.deadline, entry.seq));
  return true;
}

void Queue::PopDue(int64_t now, std::vector<std::function<void()>>& out) {
  auto it = entries_.begin();
  for (; it != entries_.end() && it->first.first <= now; ++it) {
    Entry& e = *it->second;
    e.pending = false;
    out.push_back(std::move(e.fn));
  }
  // The entries are erased after the loop because erasing inside it would invalidate `it`.
  entries_.erase(entries_.begin(), it);
}

void Queue::Clear(std::vector<std::function<void()>>& dropped) {
  for (auto& [key, e] : entries_) {
    e->pending = false;
    dropped.push_back(std::move(e->fn));
  }
  entries_.clear();
}

bool QueuedTimer::Stop() {
  std::function<void()> dropped;  // destroyed after the lock is released
  std::lock_guard lock(core_->mu);
  return core_->queue.Stop(*entry_, dropped);
}

}  // namespace talvor::base::timer_detail
