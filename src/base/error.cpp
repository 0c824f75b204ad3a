/*
 * Builds and inspects Error values. Each constructor allocates a fresh Impl, so identity for Is is
 * that allocation, and copies share it. WithCause and Wrap link a cause chain, while Join fans out
 * to several operands. Is and FindPayload search the chain depth-first and descend into joined
 * operands.
 */
#include "base/error.h"

namespace talvor::base {
namespace {
// message() returns a reference, so nil needs a long-lived empty string.
const std::string kEmpty;
}

Error Error::New(std::string message) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  return Error(std::move(impl));
}

Error Error::WithCause(std::string message, Error cause) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl->cause = std::move(cause.impl_);
  return Error(std::move(impl));
}

Error Error::Join(std::vector<Error> errs) {
  auto impl = std::make_shared<Impl>();
  for (auto& e : errs) {
    if (!e) continue;
    // Nil operands are skipped, and newlines go only between kept messages, so Join({a, nil, b})
    // gives "a\nb".
    if (!impl->joined.empty()) impl->message += '\n';
    impl->message += e.message();
    impl->joined.push_back(std::move(e.impl_));
  }
  if (impl->joined.empty()) return Error();
  return Error(std::move(impl));
}

const std::string& Error::message() const { return impl_ ? impl_->message : kEmpty; }

Error Error::cause() const { return impl_ ? Error(impl_->cause) : Error(); }

const void* Error::FindPayload(const Impl* impl, std::type_index type) {
  for (; impl != nullptr; impl = impl->cause.get()) {
    if (impl->payload_type && *impl->payload_type == type) return impl->payload.get();
    for (const auto& j : impl->joined) {
      if (const void* p = FindPayload(j.get(), type)) return p;
    }
  }
  return nullptr;
}

bool Is(const Error& err, const Error& target) {
  // A nil target matches only a nil err.
  if (!target.impl_) return !err.impl_;
  // Walk the cause chain, descending into joined errors.
  std::vector<const Error::Impl*> stack{err.impl_.get()};
  while (!stack.empty()) {
    const Error::Impl* impl = stack.back();
    stack.pop_back();
    for (; impl != nullptr; impl = impl->cause.get()) {
      if (impl == target.impl_.get()) return true;
      for (const auto& j : impl->joined) stack.push_back(j.get());
    }
  }
  return false;
}

Error NewError(std::string message) { return Error::New(std::move(message)); }

const Error& ErrNilResult() {
  // A single static instance means every use is the same error for Is.
  static const Error err = Error::New("internal error: result built from a nil error");
  return err;
}

Error Wrap(const Error& cause, std::string_view prefix) {
  if (!cause) return Error();
  std::string text;
  text.reserve(prefix.size() + 2 + cause.message().size());
  text.append(prefix).append(": ").append(cause.message());
  return Error::WithCause(std::move(text), cause);
}

}  // namespace talvor::base
