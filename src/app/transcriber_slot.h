#pragma once

// TranscriberSlot: the application's one loaded transcriber, or none. Start-up, the Models menu,
// the configuration-change worker and the onboarding check write it while the event loop, the
// dictation flow and the batch services read it, so every access is atomic.

#include <atomic>
#include <memory>

#include "transcribe/runtime_model.h"

namespace talvor::app {

class TranscriberSlot {
 public:
  using Ptr = std::shared_ptr<transcribe::RuntimeModel>;

  // The transcriber now in the slot; null when empty.
  Ptr Get() const { return slot_.load(); }

  // Puts `t` in when the slot is empty and returns true. When another transcriber got there
  // first, `t` is closed (the loser closes its own) and false is returned.
  bool FillIfEmpty(Ptr t) {
    Ptr expected;
    if (slot_.compare_exchange_strong(expected, t)) return true;
    if (t) t->Close();
    return false;
  }

  // Puts `t` in whatever was there; the previous transcriber, which the caller closes.
  Ptr Replace(Ptr t) { return slot_.exchange(std::move(t)); }

 private:
  std::atomic<Ptr> slot_;
};

}  // namespace talvor::app
