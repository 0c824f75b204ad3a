#pragma once

// Chan<T>: a buffered channel in the manner of Go's `make(chan T, n)`. Copies are handles to the
// same channel; a default-constructed Chan is nil (never ready in a Select, like Go's nil
// channel). Values come out in the order they went in. Close is idempotent: afterwards sends
// fail, and receivers take what is left and then see the end. Unlike Go, sending on a closed
// channel is not a crash but a refused send, and a capacity of 0 (unbuffered) is not offered.
//
// Waiting on several channels and stop signals at once: base/select.h.

#include <cassert>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/duration.h"
#include "base/select.h"
#include "base/stop_signal.h"

namespace talvor::base {

// The element of a channel that only carries the fact of an event (Go's struct{}).
struct Empty {
  bool operator==(const Empty&) const = default;
};

template <class T>
class Chan {
 public:
  Chan() = default;  // nil
  // A channel with room for `capacity` values (at least 1).
  explicit Chan(size_t capacity) : state_(std::make_shared<State>(capacity)) {
    assert(capacity > 0);
  }

  explicit operator bool() const { return state_ != nullptr; }
  bool SameAs(const Chan& other) const { return state_ == other.state_; }

  size_t Cap() const { return state_->cap; }
  // Values waiting to be received.
  size_t Len() const {
    std::lock_guard lock(state_->mu);
    return state_->values.size();
  }
  bool Closed() const {
    std::lock_guard lock(state_->mu);
    return state_->closed;
  }

  // Puts `value` in without waiting; false when the channel is full or closed.
  bool TrySend(T value) const {
    std::lock_guard lock(state_->mu);
    return state_->PushLocked(value);
  }

  // Waits for room and puts `value` in. False, with nothing sent, when `stop` closes first or the
  // channel is closed.
  bool Send(T value, const StopSignal& stop) const {
    SendOp op{&value, false};
    Select sel;
    sel.Stop(stop);
    sel.AddCase(state_.get(), &State::TrySendCase, state_.get(), &op);
    sel.Wait();
    return op.sent;
  }

  // As Send, waiting at most `timeout` for room; false, with nothing sent, when it passes.
  bool SendFor(T value, Duration timeout) const {
    SendOp op{&value, false};
    Select sel;
    sel.AddCase(state_.get(), &State::TrySendCase, state_.get(), &op);
    sel.WaitFor(timeout);
    return op.sent;
  }

  // Waits for a value; empty once the channel is closed and drained.
  std::optional<T> Recv() const {
    std::optional<T> out;
    Select sel;
    sel.Recv(*this, out);
    sel.Wait();
    return out;
  }

  // As Recv; also empty when `timeout` passes first (Closed tells the two apart).
  std::optional<T> RecvFor(Duration timeout) const {
    std::optional<T> out;
    Select sel;
    sel.Recv(*this, out);
    sel.WaitFor(timeout);
    return out;
  }

  // A waiting value, if any.
  std::optional<T> TryRecv() const {
    std::optional<T> out;
    std::lock_guard lock(state_->mu);
    state_->PopLocked(out);
    return out;
  }

  void Close() const {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    state_->WakeAllLocked();
  }

 private:
  friend class Select;

  struct SendOp {
    T* value;
    bool sent;
  };

  struct State : wait_detail::Waitable {
    explicit State(size_t capacity) : cap(capacity) {}

    bool PushLocked(T& value) {
      if (closed || values.size() >= cap) return false;
      values.push_back(std::move(value));
      WakeAllLocked();
      return true;
    }
    // True when the receive is complete: a value taken, or the end seen.
    bool PopLocked(std::optional<T>& out) {
      if (!values.empty()) {
        out.emplace(std::move(values.front()));
        values.pop_front();
        WakeAllLocked();
        return true;
      }
      out.reset();
      return closed;
    }

    static bool TryRecvCase(void* self, void* out) {
      return static_cast<State*>(self)->PopLocked(*static_cast<std::optional<T>*>(out));
    }
    static bool TrySendCase(void* self, void* out) {
      auto* s = static_cast<State*>(self);
      auto* op = static_cast<SendOp*>(out);
      if (s->closed) return true;  // complete, unsent
      op->sent = s->PushLocked(*op->value);
      return op->sent;
    }

    const size_t cap;
    bool closed = false;
    std::deque<T> values;
  };

  std::shared_ptr<State> state_;
};

template <class T>
size_t Select::Recv(const Chan<T>& ch, std::optional<T>& out) {
  using State = typename Chan<T>::State;
  State* s = ch.state_.get();
  return AddCase(s, &State::TryRecvCase, s, &out);
}

}  // namespace talvor::base
