#pragma once

// MainQueue: the serial executor of the main thread. Work posted to it runs one item at a time,
// in submission order, on whichever thread drives it (the menu loop in the application, a runner
// thread in tests). RunSync hands work over and waits for it, so a worker can do main-thread work
// synchronously; it refuses to wait for itself and gives up once the queue is stopped.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/error.h"

namespace talvor::base {

// RunSync's answer once the queue is stopped, also to callers that were already waiting.
extern const Error kErrMainQueueStopped;
// RunSync's answer on the queue's own thread, where waiting would never end.
extern const Error kErrMainQueueOwnThread;

class MainQueue {
 public:
  using Task = std::function<void()>;

  MainQueue() = default;
  // Stops the queue; the thread driving it must have returned from Run before destruction.
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // The process's main queue.
  static MainQueue& Shared();

  // Queues fn and returns at once. Once the queue is stopped, fn is dropped.
  void Post(Task fn);

  // Queues fn and waits until it has run. Refused on the queue's own thread; fails with
  // kErrMainQueueStopped when the queue stops before fn starts. Nil once fn has run.
  Error RunSync(Task fn);

  // Drives the queue on the calling thread until Stop; that thread becomes the queue's thread.
  void Run();

  // Runs the items queued before the call on the calling thread, then returns how many ran.
  // For loops that service the queue between their own events.
  std::size_t RunPending();

  // Ends Run after the item in progress; queued items are dropped and their RunSync callers
  // get kErrMainQueueStopped. Idempotent; safe from any thread, the queue's own included.
  void Stop();

  bool stopped() const;
  // Whether the calling thread is the one driving the queue now.
  bool OnQueueThread() const;
  // Items queued and not yet started.
  std::size_t pending() const;

 private:
  struct Waiter {
    bool done = false;
    bool dropped = false;
  };
  struct Item {
    Task fn;
    std::shared_ptr<Waiter> waiter;  // RunSync only
  };

  void Enqueue(Item item);
  // Runs one item taken under `lock`; releases the lock while it runs.
  void RunItem(std::unique_lock<std::mutex>& lock, Item item);

  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Item> items_;
  bool stopped_ = false;
  std::thread::id owner_;
};

}  // namespace talvor::base
