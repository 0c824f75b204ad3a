#pragma once

// Cancellation as Go's context does it, as far as long-running work needs: a context is done
// once it or any of its parents is cancelled, and then Err names why. Copies share one state.

#include <memory>
#include <utility>

#include "base/error.h"
#include "base/stop_signal.h"

namespace talvor::base {

// "context canceled"
extern const Error kErrCanceled;

class CancelFunc;

class Context {
 public:
  // Never cancelled (Go's context.Background).
  static Context Background();

  // Nil until the context or a parent is cancelled, then kErrCanceled. Does not wait.
  Error Err() const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend class CancelFunc;
  struct State {
    StopSignal done;
    std::shared_ptr<State> parent;
  };
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Cancels its context; later calls do nothing. Safe from any thread.
class CancelFunc {
 public:
  void operator()() const { state_->done.Close(); }

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  explicit CancelFunc(std::shared_ptr<Context::State> state) : state_(std::move(state)) {}
  std::shared_ptr<Context::State> state_;
};

// A child of `parent` and the function that cancels it (Go's context.WithCancel).
std::pair<Context, CancelFunc> WithCancel(const Context& parent);

}  // namespace talvor::base
