#pragma once

// The page's shortcut capture as the runtime sees it. The page says when capture starts and
// ends; the runtime counts suspensions, so each service keeps one flag and passes on only a
// change of it: repeated starts suspend once, an end without a start resumes nothing. A browser
// tab closed mid-capture sends no end, so a suspension also ends a while after the last start,
// and when the service stops.

#include <functional>
#include <memory>

#include "base/duration.h"
#include "base/timer.h"

namespace talvor::ui {

inline constexpr base::Duration kHotkeyCaptureIdle = 30 * base::kSecond;

class HotkeyCaptureGate {
 public:
  explicit HotkeyCaptureGate(base::TimerFactory& timers, base::Duration idle = kHotkeyCaptureIdle);
  ~HotkeyCaptureGate();
  HotkeyCaptureGate(const HotkeyCaptureGate&) = delete;
  HotkeyCaptureGate& operator=(const HotkeyCaptureGate&) = delete;

  // Start (true) or end (false) of a capture; `fn` is the runtime's callback of this moment.
  // The resume goes to the callback that suspended.
  void Set(bool active, std::function<void(bool)> fn);
  // Resumes when suspended; later idle expiries do nothing.
  void End();

 private:
  struct State;
  static void Resume(State& st);
  std::shared_ptr<State> state_;
  base::TimerFactory& timers_;
  base::Duration idle_;
};

}  // namespace talvor::ui
