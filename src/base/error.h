#pragma once

// Errors are values. An Error is either nil (the default) or carries a message, an optional
// wrapped cause and an optional typed payload. Fixed error values (sentinels) are compared by
// identity along the chain with Is; typed payloads are found with As<T>.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace talvor::base {

class [[nodiscard]] Error {
 public:
  Error() = default;  // nil

  // A new error with a message and no cause.
  static Error New(std::string message);

  // A new error whose text is `message` and whose cause is `cause` (kept reachable for Is/As).
  // The text is taken as given: the caller has already formatted the cause into it.
  static Error WithCause(std::string message, Error cause);

  // A typed error: `payload` is found with As<T>; the text is `message`.
  template <class T>
  static Error Typed(std::string message, T payload, Error cause = {});

  // Joins several errors into one (Go's errors.Join): texts joined by newlines, every
  // operand reachable by Is/As. Nil operands are dropped; all nil gives nil.
  static Error Join(std::vector<Error> errs);

  bool ok() const { return impl_ == nullptr; }
  explicit operator bool() const { return impl_ != nullptr; }

  // The full text ("history: open: file is not a database"). Empty for nil.
  const std::string& message() const;

  // The wrapped cause, or nil.
  Error cause() const;

  // The identity used by Is: two Errors are the same when they share their origin.
  bool SameAs(const Error& other) const { return impl_ != nullptr && impl_ == other.impl_; }

  friend bool Is(const Error& err, const Error& target);
  template <class T>
  friend const T* As(const Error& err);

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Impl> cause;
    std::vector<std::shared_ptr<const Impl>> joined;
    std::shared_ptr<const void> payload;
    std::optional<std::type_index> payload_type;
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  static const void* FindPayload(const Impl* impl, std::type_index type);

  std::shared_ptr<const Impl> impl_;
};

// The internal error a Result<T> built from a nil Error holds instead.
const Error& ErrNilResult();

// Reports whether `target` (a sentinel) is `err` or any error wrapped inside it.
bool Is(const Error& err, const Error& target);

// The first payload of type T along the chain of `err`, or nullptr.
template <class T>
const T* As(const Error& err) {
  if (!err.impl_) return nullptr;
  return static_cast<const T*>(Error::FindPayload(err.impl_.get(), std::type_index(typeid(T))));
}

template <class T>
Error Error::Typed(std::string message, T payload, Error cause) {
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl->cause = std::move(cause.impl_);
  impl->payload = std::make_shared<const T>(std::move(payload));
  impl->payload_type = std::type_index(typeid(T));
  return Error(std::move(impl));
}

// New error with a message (Go's errors.New). Use for sentinels:
//   const base::Error kErrNotFound = base::NewError("credential not found");
Error NewError(std::string message);

// "prefix: <cause text>", keeping the cause reachable. Wrapping nil gives nil.
Error Wrap(const Error& cause, std::string_view prefix);

namespace detail {
inline void FindCause(Error&) {}
template <class A, class... Rest>
void FindCause(Error& out, const A& a, const Rest&... rest) {
  if constexpr (std::is_same_v<std::decay_t<A>, Error>) {
    if (a) out = a;
  }
  FindCause(out, rest...);
}
}  // namespace detail

// Formats with fmt; the last non-nil Error among the arguments becomes the wrapped cause
// (Go's fmt.Errorf with %w).
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  Error cause;
  detail::FindCause(cause, args...);
  std::string text = fmt::format(format, std::forward<Args>(args)...);
  if (cause) return Error::WithCause(std::move(text), std::move(cause));
  return Error::New(std::move(text));
}

}  // namespace talvor::base

template <>
struct fmt::formatter<talvor::base::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const talvor::base::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e ? std::string_view(e.message()) : "<nil>", ctx);
  }
};

// Propagation helpers for functions that return Error or Result<T>.
#define TALVOR_CONCAT_INNER(a, b) a##b
#define TALVOR_CONCAT(a, b) TALVOR_CONCAT_INNER(a, b)

#define TALVOR_RETURN_IF_ERROR(expr)                         \
  do {                                                       \
    ::talvor::base::Error talvor_err_ = (expr);              \
    if (talvor_err_) return talvor_err_;                     \
  } while (0)

#define TALVOR_ASSIGN_OR_RETURN(lhs, expr) \
  TALVOR_ASSIGN_OR_RETURN_IMPL(TALVOR_CONCAT(talvor_res_, __LINE__), lhs, expr)
#define TALVOR_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).error();      \
  lhs = std::move(tmp).value()
