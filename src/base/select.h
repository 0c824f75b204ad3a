#pragma once

// Select: one wait on several channels and stop signals at once (Go's select statement, for
// receive cases and stop signals; a send that gives up on a stop signal is Chan::Send).
//
//   base::Select sel;
//   const size_t stop = sel.Stop(stop_signal);
//   const size_t got = sel.Recv(events, event);   // event: std::optional<T>
//   size_t chosen = sel.Wait();
//
// The cases are checked in the order they were added, so when several are ready the earliest
// wins: put the stop signal first to make it take precedence over pending values. A nil channel
// (a default-constructed Chan) is never ready, as in Go, which lets a loop keep fixed case
// indices and switch a case off. A Select may be waited on again; the outputs are overwritten.
//
// A loop that serves several inputs with no priority among them calls Rotate(): each wait then
// starts its checks one case after the case it chose last, so an input that is always ready
// cannot starve the others.

#include <cstddef>
#include <optional>
#include <vector>

#include "base/duration.h"
#include "base/stop_signal.h"

namespace talvor::base {

template <class T>
class Chan;

class Select {
 public:
  // A case that is ready when the signal is closed.
  size_t Stop(const StopSignal& signal);

  // A case that is ready when `ch` holds a value (taken into `out`) or is closed and drained
  // (`out` is then empty). Defined in base/chan.h.
  template <class T>
  size_t Recv(const Chan<T>& ch, std::optional<T>& out);

  // Waits until a case is ready, completes it and returns its index. With no case that can ever
  // become ready (only nil channels) this waits for ever, as Go's empty select does.
  size_t Wait();
  // Fair order for every later wait (see above).
  void Rotate() { rotate_ = true; }
  // As Wait; empty when `timeout` passes first.
  std::optional<size_t> WaitFor(Duration timeout);
  // Completes a case that is ready now, without waiting (Go's select with a default case).
  std::optional<size_t> Poll();

  // The channels' side of a case: `try_locked` runs with the waitable's lock held and either
  // completes the case (true) or leaves everything as it was (false).
  using TryFn = bool (*)(void* self, void* out);
  size_t AddCase(wait_detail::Waitable* waitable, TryFn try_locked, void* self, void* out);

 private:
  struct Case {
    wait_detail::Waitable* waitable;  // null: never ready
    TryFn try_locked;
    void* self;
    void* out;
  };
  std::optional<size_t> TryAll();
  std::optional<size_t> WaitUntil(const std::chrono::steady_clock::time_point* deadline);

  std::vector<Case> cases_;
  bool rotate_ = false;
  size_t next_ = 0;  // where the next check starts when rotating
};

}  // namespace talvor::base
