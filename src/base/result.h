#pragma once

// Result<T>: a value or a non-nil Error.

#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"

namespace talvor::base {

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<T, Error>, "use Error for operations without a value");

 public:
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Error> &&
                                              !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // A nil err is a caller's fault; it becomes ErrNilResult() so that the result still reads as
  // a failure (and TALVOR_ASSIGN_OR_RETURN cannot pass it on as success), in every build type.
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {
    if (!std::get<1>(v_)) std::get<1>(v_) = ErrNilResult();
  }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  // The error; nil when the result holds a value.
  Error error() const& { return ok() ? Error() : std::get<1>(v_); }
  Error error() && { return ok() ? Error() : std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace talvor::base
