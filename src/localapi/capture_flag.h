#pragma once

// The hotkey-capture flag of a service. The page says when it starts and ends capturing a
// shortcut; the runtime's capture function counts suspensions, so a service must never resume
// more often than it suspended. One flag per service: "active" suspends only when the flag is
// off, "inactive" resumes only when it is on. A page that goes away mid-capture (a closed browser
// tab) sends nothing, so a suspension also ends 30 s after the last "active", and at Release.

#include <functional>
#include <memory>
#include <mutex>

#include "base/duration.h"
#include "base/timer.h"

namespace talvor::localapi {

inline constexpr base::Duration kCaptureRelease{30 * base::kSecond.ns};

class CaptureFlag {
 public:
  using CaptureFunc = std::function<void(bool capturing)>;

  explicit CaptureFlag(base::TimerFactory& timers = base::SystemTimers());
  // Drops a pending release timer without resuming (call Release first to resume).
  ~CaptureFlag();
  CaptureFlag(const CaptureFlag&) = delete;
  CaptureFlag& operator=(const CaptureFlag&) = delete;

  // The page's report. Without a function nothing happens. A resume goes to the function the
  // suspension was made with.
  void Set(bool active, const CaptureFunc& fn);
  // Resumes a suspension still in force (the service stops).
  void Release();

  bool active() const;

 private:
  struct State {
    std::mutex mu;
    bool on = false;
    std::uint64_t generation = 0;  // of the last "active"; tells a stale timer from the current
    CaptureFunc fn;
    std::unique_ptr<base::Timer> timer;
  };
  static void ReleaseIf(const std::shared_ptr<State>& st, std::uint64_t generation, bool any);

  base::TimerFactory& timers_;
  std::shared_ptr<State> state_;
};

}  // namespace talvor::localapi
