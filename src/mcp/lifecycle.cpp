/*
 * Implements the server's self-shutdown with an idle watcher and a parent watcher, each a one-shot
 * timer that re-arms itself after a quiet check. Activity comes from the middleware hooks, which
 * refresh an atomic timestamp and count running calls; the watchers read these without the mutex.
 * Fire and stop share mu_ and stopped_, so whichever runs first wins and cancel_ runs at most
 * once. stop also waits on guard_ for a callback that is running.
 */
#include "mcp/lifecycle.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/quote.h"
#include "base/strings.h"

namespace talvor::mcp {

// Returns "" when unset, so an unset variable and an empty one look the same to mcpDurationEnv.
std::string ProcessEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::string(v) : std::string();
}

base::Duration mcpDurationEnv(std::string_view name, base::Duration fallback,
                              const GetEnv& getenv) {
  const std::string raw = getenv(name);
  const std::string_view value = base::TrimSpace(raw);
  // Blank after trimming counts as unset and gives the fallback without logging.
  if (value.empty()) return fallback;
  base::Result<base::Duration> d = base::ParseDuration(value);
  if (d.ok()) return *d;
  base::Logf("mcp: invalid {}={}: {}; using {}", name, base::Quote(value), d.error().message(),
             base::DurationString(fallback));
  return fallback;
}

// Example: 8m gives 2m; 40s gives 10s, raised to 15s; 2h gives 30m, lowered to 5m.
base::Duration IdleCheckInterval(base::Duration idle_timeout) {
  base::Duration d = idle_timeout / 4;
  if (d < 15 * base::kSecond) d = 15 * base::kSecond;
  if (d > 5 * base::kMinute) d = 5 * base::kMinute;
  return d;
}

// Each missing option falls back to the system clock, system timers, getppid or the process
// environment; both durations and the parent PID are read once here, and that PID is what
// watchParent compares against.
serverLifecycle::serverLifecycle(std::function<void()> cancel, LifecycleOptions options)
    : cancel_(std::move(cancel)),
      clock_(options.clock ? *options.clock : base::SystemClock()),
      timers_(options.timers ? *options.timers : base::SystemTimers()),
      read_parent_(options.parent_pid ? std::move(options.parent_pid)
                                      : std::function<int()>([] { return int(::getppid()); })),
      idle_timeout_(mcpDurationEnv(kIdleTimeoutEnv, kDefaultIdleTimeout,
                                   options.getenv ? options.getenv : GetEnv(ProcessEnv))),
      parent_watch_interval_(mcpDurationEnv(kParentWatchEnv, kDefaultParentWatch,
                                            options.getenv ? options.getenv : GetEnv(ProcessEnv))),
      parent_pid_(read_parent_()) {
  // Construction counts as activity, so idleness is measured from creation, not from start().
  touch();
}

serverLifecycle::~serverLifecycle() { stop(); }

void serverLifecycle::touch() { last_activity_unix_.store(clock_.Now().UnixNano()); }

base::Time serverLifecycle::lastActivity() const {
  const std::int64_t ns = last_activity_unix_.load();
  return base::Unix(0, ns);
}

void serverLifecycle::start() {
  std::lock_guard g(mu_);
  if (stopped_) return;
  // A zero or negative limit leaves the idle watcher off.
  if (idle_timeout_ > base::Duration{}) {
    idle_timer_ = timers_.AfterFunc(IdleCheckInterval(idle_timeout_),
                                    guard_.Wrap([this] { watchIdle(); }));
  }
  // Parent PIDs 0 and 1, and a non-positive interval, leave the parent watcher off.
  if (parent_pid_ >= 2 && parent_watch_interval_ > base::Duration{}) {
    parent_timer_ =
        timers_.AfterFunc(parent_watch_interval_, guard_.Wrap([this] { watchParent(); }));
  }
}

void serverLifecycle::stop() {
  {
    std::lock_guard g(mu_);
    stopped_ = true;
    if (idle_timer_) idle_timer_->Stop();
    if (parent_timer_) parent_timer_->Stop();
  }
  // Called after mu_ is released: the watcher callbacks take mu_ to re-arm, so waiting for one
  // while holding the lock could deadlock.
  guard_.Stop();
}

// One tick of the idle ticker; the next one is armed unless this one ends the server.
void serverLifecycle::watchIdle() {
  // While a call is in flight the check is skipped and the timer simply re-armed.
  if (calls_in_flight_.load() == 0) {
    const base::Duration idle = clock_.Now().Sub(lastActivity());
    if (idle >= idle_timeout_) {
      Fire(fmt::format("mcp: idle timeout reached after {} without inbound activity; shutting down",
                       base::DurationString(idle.Round(base::kSecond))));
      return;
    }
  }
  // stopped_ is read under mu_ so a stop that races with this tick cannot leave a new timer armed.
  std::lock_guard g(mu_);
  if (stopped_) return;
  idle_timer_ =
      timers_.AfterFunc(IdleCheckInterval(idle_timeout_), guard_.Wrap([this] { watchIdle(); }));
}

void serverLifecycle::watchParent() {
  const int now = read_parent_();
  // Any other parent means the one that started us is gone: a subreaper may adopt us instead
  // of process 1.
  if (now != parent_pid_) {
    Fire(fmt::format("mcp: parent process {} is gone (current ppid={}); shutting down",
                     parent_pid_, now));
    return;
  }
  std::lock_guard g(mu_);
  if (stopped_) return;
  parent_timer_ =
      timers_.AfterFunc(parent_watch_interval_, guard_.Wrap([this] { watchParent(); }));
}

void serverLifecycle::Fire(std::string message) {
  {
    // Only the first of Fire and stop gets past stopped_, so cancel_ runs at most once and never
    // after stop.
    std::lock_guard g(mu_);
    if (stopped_) return;
    stopped_ = true;
    if (idle_timer_) idle_timer_->Stop();
    if (parent_timer_) parent_timer_->Stop();
  }
  // Logging and cancel_ run without mu_ held, so cancel_ can call stop() without deadlocking on
  // the non-recursive mutex.
  base::LogLine(message);
  cancel_();
}

Middleware serverLifecycle::activityMiddleware() {
  Middleware m;
  m.inbound = [this](std::string_view method) {
    // An empty method name is not counted as activity.
    if (!method.empty()) touch();
  };
  m.call_started = [this] { ++calls_in_flight_; };
  m.call_finished = [this] {
    // touch comes before the decrement, so a watcher that reads the count as zero also reads the
    // fresh timestamp.
    touch();
    --calls_in_flight_;
  };
  return m;
}

std::unique_ptr<serverLifecycle> newServerLifecycle(std::function<void()> cancel,
                                                    LifecycleOptions options) {
  return std::make_unique<serverLifecycle>(std::move(cancel), std::move(options));
}

}  // namespace talvor::mcp
