#pragma once

// Strict decoding of JSON objects into C++ records, as Go's json.Decoder with
// DisallowUnknownFields decodes into a struct:
//
//   json::ObjectReader r(value, "localapi.ModeRequest");
//   r.Field("name", req.name);
//   auto opts = r.Object("options", "localapi.ModeOptions");
//   opts.Field("language", req.language);
//   r.Records("rules", "localapi.Rule", req.rules,
//             [](json::ObjectReader& item, Rule& rule) { item.Field("kind", rule.kind); });
//   TALVOR_RETURN_IF_ERROR(r.Finish());
//
// Go's rules:
// - A key matches a field by exact name, else case-insensitively (ASCII letters only). Field
//   names are assumed to stay distinct under case folding.
// - Absent keys leave the target as it is. null leaves scalars (bool, numbers, strings) and
//   records as they are, and clears vectors, maps and optionals.
// - Type errors read "json: cannot unmarshal <kind> into Go struct field <Struct>.<path> of type
//   <type>", where <kind> is string, number, bool, array or object, or "number <value>" for a
//   number the target cannot hold (a fraction into an integer, out of range). <Struct> is the
//   innermost record and <path> the dotted key path from the top. Go names the literal as
//   written; here a float is written in its shortest form ("1.0" shows as "number 1").
// - Keys that no Field/Object/Records/Raw call consumed fail with `json: unknown field "x"`.
// - Of all errors, Finish returns the first in document order, as Go does.
//
// The value read must outlive the reader and every reader made from it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace talvor::base::json {

namespace detail {

struct ReaderState;

// Where a value sits: its document position and the names Go puts into type errors.
struct Place {
  ReaderState* state;
  std::vector<std::uint32_t>* pos;  // indices of keys and elements from the top value
  std::string_view struct_name;     // innermost record; empty for the top value itself
  std::string_view parent_path;     // dotted key path of that record from the top
  std::string_view name;            // key of the field; empty for the top value itself
};

void TypeError(const Place& at, std::string_view value, std::string_view go_type);
std::string_view KindOf(const Value& v);  // string, number, bool, array or object
std::string NumberText(const Value& v);   // "number 1.5"

template <class T, class = void>
struct Codec;

template <>
struct Codec<bool> {
  static std::string GoType() { return "bool"; }
  static void Decode(const Value& v, bool& out, const Place& at) {
    if (v.is_null()) return;
    if (v.is_boolean()) {
      out = v.get<bool>();
      return;
    }
    TypeError(at, KindOf(v), GoType());
  }
};

template <>
struct Codec<std::string> {
  static std::string GoType() { return "string"; }
  static void Decode(const Value& v, std::string& out, const Place& at) {
    if (v.is_null()) return;
    if (v.is_string()) {
      out = v.get_ref<const std::string&>();
      return;
    }
    TypeError(at, KindOf(v), GoType());
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string GoType() {
    std::string name = std::is_signed_v<T> ? "int" : "uint";
    if (sizeof(T) != sizeof(int)) name += std::to_string(sizeof(T) * 8);
    return name;
  }
  static void Decode(const Value& v, T& out, const Place& at) {
    if (v.is_null()) return;
    if (!v.is_number()) return TypeError(at, KindOf(v), GoType());
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (std::in_range<T>(u)) {
        out = static_cast<T>(u);
        return;
      }
    } else if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if (std::in_range<T>(i)) {
        out = static_cast<T>(i);
        return;
      }
    }
    TypeError(at, NumberText(v), GoType());
  }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static std::string GoType() { return sizeof(T) == 4 ? "float32" : "float64"; }
  static void Decode(const Value& v, T& out, const Place& at) {
    if (v.is_null()) return;
    if (!v.is_number()) return TypeError(at, KindOf(v), GoType());
    auto d = v.get<double>();
    if (d > std::numeric_limits<T>::max() || d < std::numeric_limits<T>::lowest()) {
      return TypeError(at, NumberText(v), GoType());
    }
    out = static_cast<T>(d);
  }
};

// Any value, kept as it is (Go's interface{}).
template <>
struct Codec<Value> {
  static std::string GoType() { return "interface {}"; }
  static void Decode(const Value& v, Value& out, const Place&) { out = v; }
};

template <class T>
struct Codec<std::vector<T>> {
  static std::string GoType() { return "[]" + Codec<T>::GoType(); }
  static void Decode(const Value& v, std::vector<T>& out, const Place& at) {
    if (v.is_null()) {
      out.clear();
      return;
    }
    if (!v.is_array()) return TypeError(at, KindOf(v), GoType());
    const auto& items = v.get_ref<const Value::array_t&>();
    // Elements decode onto the ones already there, as Go reuses a slice's elements.
    out.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      at.pos->push_back(static_cast<std::uint32_t>(i));
      Codec<T>::Decode(items[i], out[i], at);
      at.pos->pop_back();
    }
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static std::string GoType() { return "map[string]" + Codec<T>::GoType(); }
  static void Decode(const Value& v, std::map<std::string, T>& out, const Place& at) {
    if (v.is_null()) {
      out.clear();
      return;
    }
    if (!v.is_object()) return TypeError(at, KindOf(v), GoType());
    // Keys are added to what the map holds; each value starts from zero.
    std::uint32_t i = 0;
    for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) {
      T decoded{};
      at.pos->push_back(i++);
      Codec<T>::Decode(item, decoded, at);
      at.pos->pop_back();
      out.insert_or_assign(key, std::move(decoded));
    }
  }
};

// A pointer field in Go: null clears it, anything else fills it (allocating first).
template <class T>
struct Codec<std::optional<T>> {
  static std::string GoType() { return "*" + Codec<T>::GoType(); }
  static void Decode(const Value& v, std::optional<T>& out, const Place& at) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    if (!out) out.emplace();
    Codec<T>::Decode(v, *out, at);
  }
};

}  // namespace detail

class ObjectReader {
 public:
  // Reads `value` as the record of Go type `type_name` ("localapi.ModeRequest"; the part after
  // the last '.' names the struct in field errors). null reads as an empty object; any other
  // non-object is a type error ("json: cannot unmarshal array into Go value of type ...").
  ObjectReader(const Value& value, std::string_view type_name);

  // Decodes the key into `out` (bool, integers, float/double, std::string, Value, and vectors,
  // string-keyed maps and optionals of those). `present` tells whether the key was there,
  // null included.
  template <class T>
  void Field(std::string_view name, T& out, bool* present = nullptr);

  // A reader for a nested record. Absent, null or mistyped (an error) gives a reader over
  // nothing, whose has_value() is false.
  ObjectReader Object(std::string_view name, std::string_view type_name, bool* present = nullptr);

  // A list of records: null clears `out`, an array resizes it and calls fill(reader, element)
  // for every element in order (a null element gives a reader over nothing).
  template <class T, class Fill>
  void Records(std::string_view name, std::string_view type_name, std::vector<T>& out, Fill&& fill,
               bool* present = nullptr);

  // Marks the key as known and returns its value (nullptr when absent), for values a caller
  // decodes itself.
  const Value* Raw(std::string_view name);

  // Whether this reader reads an object.
  bool has_value() const;

  // The first error in document order among type errors and unknown keys of this reader and
  // every reader made from it; nil when there is none. Call it once, on the top-level reader.
  Error Finish();

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  ObjectReader(std::shared_ptr<detail::ReaderState> state, std::size_t node)
      : state_(std::move(state)), node_(node) {}

  // The next key from `from` on that matches `name`, marked as consumed; kNone when none.
  std::size_t NextMatch(std::string_view name, std::size_t from);
  std::size_t LastMatch(std::string_view name);
  const Value& Member(std::size_t i) const;
  detail::Place EnterField(std::size_t i, std::string_view name);
  // Length of the array under member i; -1 for null, -2 when it is no array (error recorded).
  std::ptrdiff_t ArrayLength(std::size_t i, std::string_view name, std::string_view type_name);
  ObjectReader Element(std::size_t i, std::size_t j, std::string_view name,
                       std::string_view type_name);

  std::shared_ptr<detail::ReaderState> state_;
  std::size_t node_;
};

template <class T>
void ObjectReader::Field(std::string_view name, T& out, bool* present) {
  bool found = false;
  for (std::size_t i = NextMatch(name, 0); i != kNone; i = NextMatch(name, i + 1)) {
    found = true;
    detail::Codec<T>::Decode(Member(i), out, EnterField(i, name));
  }
  if (present) *present = found;
}

template <class T, class Fill>
void ObjectReader::Records(std::string_view name, std::string_view type_name, std::vector<T>& out,
                           Fill&& fill, bool* present) {
  std::size_t i = LastMatch(name);
  if (present) *present = i != kNone;
  if (i == kNone) return;
  std::ptrdiff_t length = ArrayLength(i, name, type_name);
  if (length == -1) out.clear();
  if (length < 0) return;
  out.resize(static_cast<std::size_t>(length));
  for (std::size_t j = 0; j < out.size(); ++j) {
    ObjectReader item = Element(i, j, name, type_name);
    fill(item, out[j]);
  }
}

}  // namespace talvor::base::json
