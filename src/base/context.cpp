/*
 * Implements cancellation as a chain of shared states. WithCancel links a fresh state under the
 * parent's, and Err walks from a context up through every parent, looking for a closed signal.
 */
#include "base/context.h"

namespace talvor::base {

const Error kErrCanceled = NewError("context canceled");

Context Context::Background() {
  static const std::shared_ptr<State> background = std::make_shared<State>();
  return Context(background);
}

Error Context::Err() const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->done.Closed()) return kErrCanceled;
  }
  return {};
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto state = std::make_shared<Context::State>();
  state->parent = parent.state_;
  return {Context(state), CancelFunc(state)};
}

}  // namespace talvor::base
