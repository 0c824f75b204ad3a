#pragma once

// Which application is in front: a one-off query and a subscription. The subscription combines
// the workspace's activation callbacks with a poll every 1.2 s (browser tab changes raise no
// activation) and delivers only real changes.
//
// Each subscriber has one delivery worker with a queue fed in dispatch order, so its callback
// sees the changes one at a time and in order; a slow callback holds up nobody else. No
// callback starts after a stop function returns; a running one is waited for, unless the stop
// is called from inside it. Work that needs the main thread goes through MainQueue::RunSync and
// fails at once when the queue has stopped, so stopping never waits on a queue nobody serves.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "appactivation/browser.h"
#include "appactivation/workspace.h"
#include "base/duration.h"
#include "base/main_queue.h"
#include "base/result.h"
#include "base/timer.h"

namespace talvor::appactivation {

inline constexpr base::Duration kPollInterval{1200 * base::kMillisecond.ns};

using ChangeCallback = std::function<void(const App&)>;
using StopFunc = std::function<void()>;

class Tracker {
 public:
  // Everything given must outlive the tracker.
  Tracker(Workspace& workspace, ScriptRunner& scripts, base::MainQueue& main_queue, base::TimerFactory& timers);
  // Ends every subscription and the poller.
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // The frontmost application now, read on the main queue. "appactivation: no frontmost app
  // response: <reason>" when the main queue does not run it (stopped, or called on it).
  base::Result<App> CurrentFrontmost();

  // Subscribes; the callback first gets the current application, then every change. Fails
  // with "appactivation: failed to start watch" when the activation observer cannot be set up.
  base::Result<StopFunc> WatchFrontmostChanges(ChangeCallback callback);

  // An activation the workspace reported: handed to the subscribers unless it equals the last
  // one delivered.
  void Dispatch(const App& app);

 private:
  // A poll's reading: dropped when an activation was dispatched since the poll began (it is
  // newer than what the poll read).
  void DispatchPolled(const App& app, std::uint64_t activations_seen);
  void DeliverLocked(const App& app);

  struct Subscriber;
  struct Poller;

  void Unsubscribe(std::uint64_t id);
  void StartPollerLocked();
  void Tick(const std::shared_ptr<Poller>& poller);
  static void StopPoller(const std::shared_ptr<Poller>& poller, bool wait);

  Workspace& workspace_;
  ScriptRunner& scripts_;
  base::MainQueue& main_queue_;
  base::TimerFactory& timers_;

  std::mutex mu_;
  std::map<std::uint64_t, std::shared_ptr<Subscriber>> subscribers_;
  std::uint64_t next_id_ = 0;
  App last_;
  std::uint64_t activations_ = 0;  // Dispatch calls so far
  bool observer_requested_ = false;
  std::shared_ptr<Poller> poller_;
};

// The process's tracker over this platform's layers, the shared main queue and real timers.
Tracker& ProcessTracker();
base::Result<App> CurrentFrontmost();
base::Result<StopFunc> WatchFrontmostChanges(ChangeCallback callback);

}  // namespace talvor::appactivation
