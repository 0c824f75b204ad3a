#pragma once

// Statement parameters. `Arg` is a non-owning view used while a statement is bound (SQLite
// copies what it keeps); `Value` owns its data, for argument lists built at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace talvor::sqldb {

// Bytes to bind as a BLOB (not as TEXT).
struct Blob {
  std::span<const unsigned char> bytes;
};

class Value {
 public:
  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  using Storage = std::variant<std::monostate, std::int64_t, double, std::string,
                               std::vector<unsigned char>>;
  static Value FromBlob(std::vector<unsigned char> bytes) {
    Value v;
    v.v_ = std::move(bytes);
    return v;
  }
  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

class Arg {
 public:
  enum class Kind { kNull, kInt, kDouble, kText, kBlob };

  Arg(std::nullptr_t) {}
  template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  Arg(T v) : kind_(Kind::kInt), i_(static_cast<std::int64_t>(v)) {}
  Arg(double v) : kind_(Kind::kDouble), d_(v) {}
  Arg(std::string_view v) : kind_(Kind::kText), s_(v) {}
  Arg(const std::string& v) : kind_(Kind::kText), s_(v) {}
  Arg(const char* v) : kind_(Kind::kText), s_(v) {}
  Arg(Blob b)
      : kind_(Kind::kBlob), s_(reinterpret_cast<const char*>(b.bytes.data()), b.bytes.size()) {}
  Arg(const Value& v);
  template <class T>
  Arg(const std::optional<T>& v) : Arg(v.has_value() ? Arg(*v) : Arg(nullptr)) {}

  Kind kind() const { return kind_; }
  std::int64_t int_value() const { return i_; }
  double double_value() const { return d_; }
  std::string_view bytes() const { return s_; }  // text or blob

 private:
  Kind kind_ = Kind::kNull;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string_view s_;
};

inline Arg::Arg(const Value& v) {
  std::visit(
      [this](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          kind_ = Kind::kNull;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          kind_ = Kind::kInt;
          i_ = x;
        } else if constexpr (std::is_same_v<T, double>) {
          kind_ = Kind::kDouble;
          d_ = x;
        } else if constexpr (std::is_same_v<T, std::string>) {
          kind_ = Kind::kText;
          s_ = x;
        } else {
          kind_ = Kind::kBlob;
          s_ = std::string_view(reinterpret_cast<const char*>(x.data()), x.size());
        }
      },
      v.storage());
}

// Arguments as a list of views over owned values (for statements built at run time).
std::vector<Arg> ArgsOf(std::span<const Value> values);

}  // namespace talvor::sqldb
