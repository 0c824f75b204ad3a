#pragma once

// How the server ends by itself: after a long time without a message from the client, or when
// the process that started it is gone. Both watchers run on timers (one worker, injectable clock
// and timers) and end the server through its cancel function.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/duration.h"
#include "base/time.h"
#include "base/timer.h"
#include "mcp/server.h"
#include "mcp/timer_guard.h"

namespace talvor::mcp {

inline constexpr std::string_view kKeepAliveEnv = "TALVOR_MCP_KEEPALIVE";
inline constexpr std::string_view kIdleTimeoutEnv = "TALVOR_MCP_IDLE_TIMEOUT";
inline constexpr std::string_view kParentWatchEnv = "TALVOR_MCP_PARENT_WATCH_INTERVAL";
inline constexpr base::Duration kDefaultKeepAlive = 5 * base::kMinute;
inline constexpr base::Duration kDefaultIdleTimeout = 2 * base::kHour;
inline constexpr base::Duration kDefaultParentWatch = 30 * base::kSecond;

// A variable's value, "" when unset.
using GetEnv = std::function<std::string(std::string_view name)>;
std::string ProcessEnv(std::string_view name);

// The duration in the variable (trimmed); the fallback when it is unset or empty, and, with one
// log line, when it does not parse. Zero and negative values are returned as they are.
base::Duration mcpDurationEnv(std::string_view name, base::Duration fallback,
                              const GetEnv& getenv = ProcessEnv);

// How often the idle watcher looks: a quarter of the limit, within 15 seconds and 5 minutes.
base::Duration IdleCheckInterval(base::Duration idle_timeout);

struct LifecycleOptions {
  const base::Clock* clock = nullptr;       // base::SystemClock()
  base::TimerFactory* timers = nullptr;     // base::SystemTimers()
  std::function<int()> parent_pid;          // getppid
  GetEnv getenv;                            // the process environment
};

class serverLifecycle {
 public:
  serverLifecycle(std::function<void()> cancel, LifecycleOptions options);
  // Stops the watchers and waits for one that is running.
  ~serverLifecycle();
  serverLifecycle(const serverLifecycle&) = delete;
  serverLifecycle& operator=(const serverLifecycle&) = delete;

  void touch();
  base::Time lastActivity() const;

  // Starts the idle watcher when the limit is above 0, the parent watcher when the parent read
  // at start is at least 2 and the interval above 0.
  void start();
  // The end of the server's context: the watchers stop quietly.
  void stop();

  // Inbound requests and notifications are activity; a tool call holds the idle watcher off
  // while it runs and counts as activity when it ends.
  Middleware activityMiddleware();

  base::Duration idleTimeout() const { return idle_timeout_; }
  base::Duration parentWatchInterval() const { return parent_watch_interval_; }
  int parentPID() const { return parent_pid_; }

 private:
  void watchIdle();
  void watchParent();
  void Fire(std::string message);

  const std::function<void()> cancel_;
  const base::Clock& clock_;
  base::TimerFactory& timers_;
  const std::function<int()> read_parent_;
  const base::Duration idle_timeout_;
  const base::Duration parent_watch_interval_;
  const int parent_pid_;

  std::atomic<std::int64_t> last_activity_unix_{0};
  std::atomic<int> calls_in_flight_{0};

  TimerGuard guard_;
  std::mutex mu_;
  bool stopped_ = false;  // guarded by mu_; also once the server was cancelled
  std::unique_ptr<base::Timer> idle_timer_;
  std::unique_ptr<base::Timer> parent_timer_;
};

std::unique_ptr<serverLifecycle> newServerLifecycle(std::function<void()> cancel,
                                                    LifecycleOptions options = {});

}  // namespace talvor::mcp
