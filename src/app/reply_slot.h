#pragma once

// ReplySlot<T>: the one-slot queue an answer travels back through. The asker keeps one handle
// and waits with a time limit; the answerer gets another and calls Set, which never blocks: the
// first answer is kept, later ones are dropped. When the asker gives up and drops its handle, a
// late answer lands in a slot nobody reads and dies with it, so the answerer never waits on an
// asker that is gone.

#include <optional>
#include <utility>

#include "base/chan.h"
#include "base/duration.h"

namespace talvor::app {

template <class T>
class ReplySlot {
 public:
  ReplySlot() : ch_(1) {}

  // Puts the answer in when the slot is empty; false when an answer is already there.
  bool Set(T value) const { return ch_.TrySend(std::move(value)); }

  // The answer, or empty when `timeout` passes first.
  std::optional<T> WaitFor(base::Duration timeout) const { return ch_.RecvFor(timeout); }

  // The answer, or empty once `stop` closes first (for waits timed by a TimerFactory).
  std::optional<T> Wait(const base::StopSignal& stop) const {
    std::optional<T> out;
    base::Select sel;
    sel.Recv(ch_, out);
    sel.Stop(stop);
    sel.Wait();
    return out;
  }

 private:
  base::Chan<T> ch_;
};

}  // namespace talvor::app
