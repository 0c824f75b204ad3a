#include "appactivation/frontmost.h"

#include <deque>
#include <thread>
#include <utility>

namespace talvor::appactivation {

// One subscription: its callback and the worker that calls it, one change at a time.
struct Tracker::Subscriber {
  ChangeCallback callback;
  bool got_change = false;  // guarded by the tracker's lock: a change reached it

  std::mutex mu;
  std::condition_variable cv;
  std::deque<App> pending;
  bool stopping = false;
  std::thread worker;

  void Enqueue(const App& app) {
    std::lock_guard lock(mu);
    if (stopping) return;
    pending.push_back(app);
    cv.notify_one();
  }

  static void Loop(const std::shared_ptr<Subscriber>& self) {
    std::unique_lock lock(self->mu);
    for (;;) {
      self->cv.wait(lock, [&] { return self->stopping || !self->pending.empty(); });
      if (self->stopping) return;
      App app = std::move(self->pending.front());
      self->pending.pop_front();
      lock.unlock();
      self->callback(app);
      lock.lock();
    }
  }

  // No callback starts after this returns; a running one is waited for unless this is it.
  void Stop() {
    {
      std::lock_guard lock(mu);
      stopping = true;
      pending.clear();
      cv.notify_all();
    }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();  // called from inside the callback: the loop ends when it returns
    } else {
      worker.join();
    }
  }
};

struct Tracker::Poller {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_ptr<base::Timer> timer;
  bool stopped = false;
  bool polling = false;
};

Tracker::Tracker(Workspace& workspace, ScriptRunner& scripts, base::MainQueue& main_queue,
                 base::TimerFactory& timers)
    : workspace_(workspace), scripts_(scripts), main_queue_(main_queue), timers_(timers) {}

Tracker::~Tracker() {
  std::map<std::uint64_t, std::shared_ptr<Subscriber>> subs;
  std::shared_ptr<Poller> poller;
  {
    std::lock_guard lock(mu_);
    subs.swap(subscribers_);
    poller = std::move(poller_);
  }
  for (auto& [id, sub] : subs) sub->Stop();
  if (poller) StopPoller(poller, true);
}

base::Result<App> Tracker::CurrentFrontmost() {
  App app;
  base::Error err = main_queue_.RunSync([&] { app = BuildApp(workspace_.Frontmost(), scripts_); });
  if (err) return base::Errorf("appactivation: no frontmost app response: {}", err);
  return app;
}

void Tracker::Dispatch(const App& app) {
  std::lock_guard lock(mu_);
  ++activations_;
  DeliverLocked(app);
}

void Tracker::DispatchPolled(const App& app, std::uint64_t activations_seen) {
  std::lock_guard lock(mu_);
  if (activations_ == activations_seen) DeliverLocked(app);
}

void Tracker::DeliverLocked(const App& app) {
  if (AppsEqual(app, last_)) return;
  last_ = app;
  for (auto& [id, sub] : subscribers_) {
    sub->got_change = true;
    sub->Enqueue(app);
  }
}

base::Result<StopFunc> Tracker::WatchFrontmostChanges(ChangeCallback callback) {
  auto sub = std::make_shared<Subscriber>();
  sub->callback = std::move(callback);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mu_);
    if (!observer_requested_) {
      base::Error err = workspace_.ObserveActivations(
          [this](const RunningApp& running) { Dispatch(BuildApp(running, scripts_)); });
      if (err) return base::Error::WithCause("appactivation: failed to start watch", err);
      observer_requested_ = true;
    }
    if (!poller_) StartPollerLocked();
    id = next_id_++;
    sub->worker = std::thread([sub] { Subscriber::Loop(sub); });
    subscribers_[id] = sub;
  }

  auto current = CurrentFrontmost();
  if (current.ok()) {
    std::lock_guard lock(mu_);
    // A change that already reached this subscriber is newer than nothing it could miss:
    // delivering the first reading after it would put an older App last.
    auto it = subscribers_.find(id);
    if (it != subscribers_.end() && !sub->got_change) {
      last_ = *current;
      sub->Enqueue(*current);
    }
  }

  auto done = std::make_shared<std::once_flag>();
  return StopFunc([this, id, done] { std::call_once(*done, [&] { Unsubscribe(id); }); });
}

void Tracker::Unsubscribe(std::uint64_t id) {
  std::shared_ptr<Subscriber> sub;
  std::shared_ptr<Poller> poller;
  {
    std::lock_guard lock(mu_);
    auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return;
    sub = std::move(it->second);
    subscribers_.erase(it);
    if (subscribers_.empty()) poller = std::move(poller_);
  }
  sub->Stop();
  // On the main queue's own thread a poll may be waiting for this very thread: do not wait for
  // it there. It sees the stop when its query returns, and nobody is left to deliver to.
  if (poller) StopPoller(poller, !main_queue_.OnQueueThread());
}

void Tracker::StartPollerLocked() {
  auto poller = std::make_shared<Poller>();
  poller_ = poller;
  std::lock_guard lock(poller->mu);
  poller->timer = timers_.AfterFunc(kPollInterval, [this, poller] { Tick(poller); });
}

void Tracker::Tick(const std::shared_ptr<Poller>& poller) {
  {
    std::lock_guard lock(poller->mu);
    if (poller->stopped) return;
    poller->polling = true;
  }
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(mu_);
    seen = activations_;
  }
  auto app = CurrentFrontmost();
  if (app.ok()) DispatchPolled(*app, seen);
  std::lock_guard lock(poller->mu);
  poller->polling = false;
  if (!poller->stopped) {
    poller->timer = timers_.AfterFunc(kPollInterval, [this, poller] { Tick(poller); });
  }
  poller->cv.notify_all();
}

void Tracker::StopPoller(const std::shared_ptr<Poller>& poller, bool wait) {
  std::unique_lock lock(poller->mu);
  poller->stopped = true;
  if (poller->timer) poller->timer->Stop();
  if (wait) poller->cv.wait(lock, [&] { return !poller->polling; });
}

Tracker& ProcessTracker() {
  static Tracker* tracker =
      new Tracker(SystemWorkspace(), SystemScriptRunner(), base::MainQueue::Shared(), base::SystemTimers());
  return *tracker;
}

base::Result<App> CurrentFrontmost() { return ProcessTracker().CurrentFrontmost(); }

base::Result<StopFunc> WatchFrontmostChanges(ChangeCallback callback) {
  return ProcessTracker().WatchFrontmostChanges(std::move(callback));
}

}  // namespace talvor::appactivation
