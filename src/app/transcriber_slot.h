#pragma once

// TranscriberSlot: the application's one loaded transcriber, or none. Start-up, the Models menu,
// the configuration-change worker and the onboarding check write it while the event loop, the
// dictation flow and the batch services read it, so every access is atomic.

#include <memory>
#include <mutex>

#include "transcribe/runtime_model.h"

namespace talvor::app {

class TranscriberSlot {
 public:
  using Ptr = std::shared_ptr<transcribe::RuntimeModel>;

  // The transcriber now in the slot; null when empty.
  Ptr Get() const {
    std::lock_guard lock(mu_);
    return slot_;
  }

  // Puts `t` in when the slot is empty and returns true. When another transcriber got there
  // first, `t` is closed (the loser closes its own) and false is returned.
  bool FillIfEmpty(Ptr t) {
    {
      std::lock_guard lock(mu_);
      if (!slot_) {
        slot_ = std::move(t);
        return true;
      }
    }
    if (t) t->Close();
    return false;
  }

  // Puts `t` in whatever was there; the previous transcriber, which the caller closes.
  Ptr Replace(Ptr t) {
    std::lock_guard lock(mu_);
    std::swap(slot_, t);
    return t;
  }

 private:
  // A lock rather than std::atomic<shared_ptr>: libstdc++ 12 guards that with a lock bit the
  // thread sanitizer cannot see, so every concurrent test would report a race.
  mutable std::mutex mu_;
  Ptr slot_;
};

}  // namespace talvor::app
