/*
 * Builds field descriptors and serves four uses from each: a JSON schema for publishing, a
 * recursive check of arguments or results, decoding of integer fields into int64 values, and
 * dropping omit-when-empty keys from results. Check, Decode and Encode each walk value and
 * descriptor together. They use children[0] as the element type for arrays and maps, and the child
 * list as the exact property set for records. Direction only decides which record children count
 * as required.
 */
#include "mcp/schema.h"

#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/quote.h"

namespace talvor::mcp {

namespace {

Field Make(std::string key, Kind kind, std::string description) {
  Field f;
  f.key = std::move(key);
  f.kind = kind;
  f.description = std::move(description);
  return f;
}

// Records, free objects and maps all publish as JSON "object"; the return after the switch covers
// a Kind value outside the enumerators.
const char* TypeName(Kind kind) {
  switch (kind) {
    case Kind::kString:
      return "string";
    case Kind::kInteger:
      return "integer";
    case Kind::kBoolean:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kRecord:
    case Kind::kObject:
    case Kind::kMap:
      return "object";
    case Kind::kArray:
      return "array";
  }
  return "object";
}

// Input requires every child; output requires only children without omit_empty. A child built with
// OmitEmpty therefore appears in an output schema's properties but not in its required list.
bool Required(const Field& f, Direction direction) {
  return direction == Direction::kInput || !f.omit_empty;
}

// 2^63 as a double: the first float beyond int64.
constexpr double kTwo63 = 9223372036854775808.0;

// Accepts signed integers, unsigned ones up to INT64_MAX, and floats that are finite and whole:
// 3.0 gives 3, while 3.5 and 1e19 give nullopt. Unsigned is handled on its own because an unsigned
// value also counts as number_integer.
std::optional<std::int64_t> AsInt64(const Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The lower bound is inclusive and the upper exclusive because -2^63 is exactly INT64_MIN
    // while 2^63 is one past INT64_MAX. Casting a double outside that range is undefined
    // behaviour.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -kTwo63 || d >= kTwo63) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// How a value shows in a violation: its JSON kind, and a number's text.
std::string Describe(const Value& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  std::string text;
  if (v.is_number_float()) {
    base::json::AppendFloat(text, v.get<double>());
  } else if (v.is_number_unsigned()) {
    text = std::to_string(v.get<std::uint64_t>());
  } else {
    text = std::to_string(v.get<std::int64_t>());
  }
  return "number " + text;
}

// Dotted property paths: "" and "name" give "name"; "filter" and "id" give "filter.id".
std::string Join(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return fmt::format("{}.{}", path, key);
}

// The root has an empty path, so its errors say "value" instead of a quoted property.
std::string Where(std::string_view path) {
  if (path.empty()) return "value";
  return "property " + base::Quote(path);
}

// Returns an empty Error on success and stops at the first violation, depth first; a nullable
// field accepts null before any kind check.
base::Error Check(const Field& f, const Value& v, Direction direction, const std::string& path) {
  if (v.is_null() && f.nullable) return {};
  auto mismatch = [&] {
    return base::Errorf("{}: want {}, got {}", Where(path), TypeName(f.kind), Describe(v));
  };
  switch (f.kind) {
    case Kind::kString:
      return v.is_string() ? base::Error{} : mismatch();
    case Kind::kBoolean:
      return v.is_boolean() ? base::Error{} : mismatch();
    case Kind::kNumber:
      return v.is_number() ? base::Error{} : mismatch();
    case Kind::kInteger:
      return AsInt64(v) ? base::Error{} : mismatch();
    case Kind::kObject:
      return v.is_object() ? base::Error{} : mismatch();
    case Kind::kArray: {
      if (!v.is_array()) return mismatch();
      std::size_t i = 0;
      for (const Value& item : v) {
        // Element paths index the parent: an array at "ids" gives "ids[2]", and the root array
        // gives "value[0]".
        if (base::Error err = Check(f.children.at(0), item, direction,
                                    fmt::format("{}[{}]", path.empty() ? "value" : path, i++))) {
          return err;
        }
      }
      return {};
    }
    case Kind::kMap: {
      if (!v.is_object()) return mismatch();
      for (const auto& [key, item] : v.items()) {
        if (base::Error err = Check(f.children.at(0), item, direction, Join(path, key))) {
          return err;
        }
      }
      return {};
    }
    // A missing required key is reported before any unknown one. Keys not among the children are
    // rejected, matching the closed records SchemaOf publishes.
    case Kind::kRecord: {
      if (!v.is_object()) return mismatch();
      for (const Field& child : f.children) {
        if (Required(child, direction) && !v.contains(child.key)) {
          return base::Errorf("missing property {}", base::Quote(Join(path, child.key)));
        }
      }
      for (const auto& [key, item] : v.items()) {
        const Field* child = nullptr;
        for (const Field& c : f.children) {
          if (c.key == key) {
            child = &c;
            break;
          }
        }
        if (!child) return base::Errorf("unknown property {}", base::Quote(Join(path, key)));
        if (base::Error err = Check(*child, item, direction, Join(path, key))) return err;
      }
      return {};
    }
  }
  // Reached only for a Kind outside the enumerators, which then passes.
  return {};
}

// Floats are tested before the general number branch; otherwise 0.5 would be read as int64 0 and
// count as empty.
bool Empty(const Value& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_number_float()) return v.get<double>() == 0;
  if (v.is_number()) return v.get<std::int64_t>() == 0;
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

}  // namespace

Field String(std::string key, std::string description) {
  return Make(std::move(key), Kind::kString, std::move(description));
}
Field Integer(std::string key, std::string description) {
  return Make(std::move(key), Kind::kInteger, std::move(description));
}
Field Boolean(std::string key, std::string description) {
  return Make(std::move(key), Kind::kBoolean, std::move(description));
}
Field Number(std::string key, std::string description) {
  return Make(std::move(key), Kind::kNumber, std::move(description));
}
Field FreeObject(std::string key, std::string description) {
  return Make(std::move(key), Kind::kObject, std::move(description));
}
Field Record(std::string key, std::vector<Field> children, std::string description) {
  Field f = Make(std::move(key), Kind::kRecord, std::move(description));
  f.children = std::move(children);
  return f;
}
Field Array(std::string key, Field element, std::string description) {
  Field f = Make(std::move(key), Kind::kArray, std::move(description));
  f.children.push_back(std::move(element));
  return f;
}
Field Map(std::string key, Field value, std::string description) {
  Field f = Make(std::move(key), Kind::kMap, std::move(description));
  f.children.push_back(std::move(value));
  return f;
}
// Nullable, so a client may send null for no list; Args::IntList turns that into nullopt.
Field IntegerList(std::string key, std::string description) {
  return Nullable(Array(std::move(key), Integer(""), std::move(description)));
}
Field OmitEmpty(Field f) {
  f.omit_empty = true;
  return f;
}
Field Nullable(Field f) {
  f.nullable = true;
  return f;
}

// A nullable field publishes a two-member type array, such as ["null","array"] for IntegerList.
// "required" is left out when no child is required.
Value SchemaOf(const Field& f, Direction direction) {
  Value s = Value::object();
  if (f.nullable) {
    s["type"] = Value::array({"null", TypeName(f.kind)});
  } else {
    s["type"] = TypeName(f.kind);
  }
  if (!f.description.empty()) s["description"] = f.description;
  switch (f.kind) {
    case Kind::kArray:
      s["items"] = SchemaOf(f.children.at(0), direction);
      break;
    case Kind::kMap:
      s["additionalProperties"] = SchemaOf(f.children.at(0), direction);
      break;
    case Kind::kRecord: {
      Value props = Value::object();
      Value required = Value::array();
      for (const Field& child : f.children) {
        props[child.key] = SchemaOf(child, direction);
        if (Required(child, direction)) required.push_back(child.key);
      }
      s["properties"] = std::move(props);
      if (!required.empty()) s["required"] = std::move(required);
      s["additionalProperties"] = false;
      break;
    }
    default:
      break;
  }
  return s;
}

base::Error Validate(const Field& record, const Value& v, Direction direction) {
  return Check(record, v, direction, "");
}

// Expects a value that already passed Validate; values that don't fit their kind pass through
// unchanged. For records only listed children are copied, and a null integer stays null because
// AsInt64 fails on it.
Value Decode(const Field& f, const Value& v) {
  switch (f.kind) {
    case Kind::kInteger:
      if (auto i = AsInt64(v)) return *i;
      return v;
    case Kind::kArray: {
      if (!v.is_array()) return v;
      Value out = Value::array();
      for (const Value& item : v) out.push_back(Decode(f.children.at(0), item));
      return out;
    }
    case Kind::kMap: {
      if (!v.is_object()) return v;
      Value out = Value::object();
      for (const auto& [key, item] : v.items()) out[key] = Decode(f.children.at(0), item);
      return out;
    }
    case Kind::kRecord: {
      if (!v.is_object()) return v;
      Value out = Value::object();
      for (const Field& child : f.children) {
        auto it = v.find(child.key);
        if (it != v.end()) out[child.key] = Decode(child, *it);
      }
      return out;
    }
    default:
      return v;
  }
}

// Emptiness is judged before a child is encoded, so a nested record that only becomes empty after
// its own keys drop stays as {}. Free objects and scalars pass through untouched.
Value Encode(const Field& f, Value v) {
  switch (f.kind) {
    case Kind::kArray:
      if (v.is_array()) {
        for (Value& item : v) item = Encode(f.children.at(0), std::move(item));
      }
      return v;
    case Kind::kMap:
      if (v.is_object()) {
        for (auto& [key, item] : v.items()) item = Encode(f.children.at(0), std::move(item));
      }
      return v;
    case Kind::kRecord: {
      if (!v.is_object()) return v;
      for (const Field& child : f.children) {
        auto it = v.find(child.key);
        if (it == v.end()) continue;
        if (child.omit_empty && Empty(*it)) {
          v.erase(it);
        } else {
          *it = Encode(child, std::move(*it));
        }
      }
      return v;
    }
    default:
      return v;
  }
}

// A null value reads as absent, so every typed getter falls back to its zero value for both.
const Value* Args::Get(std::string_view key) const {
  if (!v_.is_object()) return nullptr;
  auto it = v_.find(key);
  if (it == v_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string Args::String(std::string_view key) const {
  const Value* v = Get(key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Non-whole or out-of-range numbers and non-numbers also read 0, such as 3.5 or "7".
std::int64_t Args::Int(std::string_view key) const {
  const Value* v = Get(key);
  if (!v) return 0;
  return AsInt64(*v).value_or(0);
}

bool Args::Bool(std::string_view key) const {
  const Value* v = Get(key);
  return v && v->is_boolean() && v->get<bool>();
}

// Elements that aren't whole int64 numbers become 0 rather than failing: [1, 2.0, "x"] gives {1,
// 2, 0}.
std::optional<std::vector<std::int64_t>> Args::IntList(std::string_view key) const {
  const Value* v = Get(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(v->size());
  for (const Value& item : *v) out.push_back(AsInt64(item).value_or(0));
  return out;
}

}  // namespace talvor::mcp
