/*
 * A serial executor built on one mutex. Post and RunSync push Items onto a deque, and Run or
 * RunPending pop them in order, running each through RunItem with the lock released. RunSync
 * attaches a shared Waiter. Its done or dropped flag is set under the same lock and signalled on
 * done_cv_, which ends the caller's wait. owner_ records the driving thread so that RunSync can
 * refuse to block there. Stop sets stopped_, takes the whole deque and marks every queued waiter
 * dropped.
 */
#include "base/main_queue.h"

#include <utility>

namespace talvor::base {

const Error kErrMainQueueStopped = NewError("main queue stopped");
const Error kErrMainQueueOwnThread =
    NewError("main queue: RunSync called on the main queue's own thread");

MainQueue::~MainQueue() { Stop(); }

MainQueue& MainQueue::Shared() {
  static MainQueue* queue = new MainQueue();  // never destroyed: workers may post at exit
  return *queue;
}

// A stopped queue discards the item; if a waiter is attached it is marked dropped so that nothing
// waits on it.
void MainQueue::Enqueue(Item item) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) {
    if (item.waiter) item.waiter->dropped = true;
    return;
  }
  items_.push_back(std::move(item));
  work_cv_.notify_one();
}

void MainQueue::Post(Task fn) {
  if (!fn) return;
  Enqueue(Item{std::move(fn), nullptr});
}

// The owner check, the stopped check, the push and the wait all happen under one hold of mu_, so a
// Stop cannot land between the check and the push. The wait releases mu_ while blocked. owner_
// stays set while a task runs, so a RunSync from inside a task sees its own thread id.
Error MainQueue::RunSync(Task fn) {
  auto waiter = std::make_shared<Waiter>();
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (owner_ == std::this_thread::get_id()) return kErrMainQueueOwnThread;
    if (stopped_) return kErrMainQueueStopped;
    // An empty fn is queued too; RunItem skips calling it but still marks the waiter done.
    items_.push_back(Item{std::move(fn), waiter});
    work_cv_.notify_one();
    done_cv_.wait(lock, [&] { return waiter->done || waiter->dropped; });
  }
  // done wins over dropped. A task already running when Stop came still finishes and reports
  // success, because Stop marks only the items still queued.
  if (!waiter->done) return kErrMainQueueStopped;
  return {};
}

// The lock is released while fn runs, so the task can Post, RunSync on another queue, or Stop
// without deadlocking on mu_.
void MainQueue::RunItem(std::unique_lock<std::mutex>& lock, Item item) {
  lock.unlock();
  if (item.fn) item.fn();
  item.fn = nullptr;  // what the task holds is released before its caller wakes
  lock.lock();
  if (item.waiter) {
    item.waiter->done = true;
    done_cv_.notify_all();
  }
}

void MainQueue::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  owner_ = std::this_thread::get_id();
  for (;;) {
    work_cv_.wait(lock, [&] { return stopped_ || !items_.empty(); });
    // After Stop the deque is already empty, because Stop takes its contents.
    if (stopped_) break;
    Item item = std::move(items_.front());
    items_.pop_front();
    RunItem(lock, std::move(item));
  }
  // Cleared so that OnQueueThread is false once Run returns.
  owner_ = std::thread::id();
}

std::size_t MainQueue::RunPending() {
  std::unique_lock<std::mutex> lock(mu_);
  // Restored at the end, so a RunPending nested inside a task run by Run, or by another
  // RunPending, hands ownership back.
  const std::thread::id previous = owner_;
  owner_ = std::this_thread::get_id();
  // A snapshot of the count. Items that tasks post during this call wait for the next call: with
  // two queued and the first posting a third, this call runs 2.
  std::size_t count = items_.size();
  std::size_t ran = 0;
  // Stop may empty the deque mid-call, so both stopped_ and the deque are checked each round.
  while (ran < count && !stopped_ && !items_.empty()) {
    Item item = std::move(items_.front());
    items_.pop_front();
    RunItem(lock, std::move(item));
    ++ran;
  }
  owner_ = previous;
  return ran;
}

void MainQueue::Stop() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    dropped.swap(items_);
    for (Item& item : dropped) {
      if (item.waiter) item.waiter->dropped = true;
    }
    work_cv_.notify_all();
    // Wakes the RunSync callers whose items were just dropped.
    done_cv_.notify_all();
  }
  // The dropped tasks are destroyed outside the lock: what they capture may post again.
}

bool MainQueue::stopped() const {
  std::lock_guard<std::mutex> lock(mu_);
  return stopped_;
}

bool MainQueue::OnQueueThread() const {
  std::lock_guard<std::mutex> lock(mu_);
  return owner_ == std::this_thread::get_id();
}

std::size_t MainQueue::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

}  // namespace talvor::base
