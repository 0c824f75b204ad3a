/*
 * Checks decoded JSON objects against C++ records, following Go's strict struct decoding. Every
 * reader made from one top-level reader shares a single ReaderState. The state holds one node per
 * reader, in a deque, and each reader holds only its node's index. Field, Object, Records and Raw
 * mark matched keys as used and record type errors under a position vector of member and element
 * indices. Finish then reports each unused key of every node and returns the error with the lowest
 * position.
 */
#include "base/json_reader.h"

#include <deque>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/strings.h"

namespace talvor::base::json {
namespace detail {

// State shared by a top-level reader and all readers derived from it.
struct ReaderState {
  struct Node {
    const Value* object = nullptr;  // nullptr: reads nothing
    std::vector<std::uint32_t> pos;
    std::string struct_name;
    std::string path;
    // Parallel to the members of `object`: true once a lookup has matched that key.
    std::vector<bool> used;
  };

  // A deque keeps references to earlier nodes valid when Add appends, which Object and Element
  // rely on while they still hold a node reference.
  std::deque<Node> nodes;
  // Places point at this vector. Vector and map codecs push and pop element indices on it while
  // decoding.
  std::vector<std::uint32_t> scratch;  // position of the field being decoded
  std::vector<std::uint32_t> first_pos;
  Error first;

  // Keeps the error that comes first in the document.
  void Record(const std::vector<std::uint32_t>& pos, Error err) {
    // Vectors compare lexicographically, so {1, 2} comes before {3}, and {1} comes before {1, 0}.
    // At an equal position, the error recorded first is kept.
    if (first && !(pos < first_pos)) return;
    first_pos = pos;
    first = std::move(err);
  }

  std::size_t Add(const Value* object, std::vector<std::uint32_t> pos, std::string_view type_name,
                  std::string path) {
    Node& n = nodes.emplace_back();
    n.object = object;
    n.pos = std::move(pos);
    std::size_t dot = type_name.rfind('.');
    // "localapi.ModeRequest" gives "ModeRequest". A name without a dot is kept whole.
    n.struct_name = type_name.substr(dot == std::string_view::npos ? 0 : dot + 1);
    n.path = std::move(path);
    // Only a real object gets a used flag per member; a reader over nothing has none.
    if (object) n.used.assign(object->size(), false);
    return nodes.size() - 1;
  }
};

void TypeError(const Place& at, std::string_view value, std::string_view go_type) {
  std::string message;
  // With no struct name and no field name, the value is the top-level one, so Go's "Go value of
  // type" form applies. Otherwise the example "ModeOptions", "options", "language" gives "Go
  // struct field ModeOptions.options.language".
  if (at.struct_name.empty() && at.name.empty()) {
    message = fmt::format("json: cannot unmarshal {} into Go value of type {}", value, go_type);
  } else {
    message = fmt::format("json: cannot unmarshal {} into Go struct field {}.{}{}{} of type {}",
                          value, at.struct_name, at.parent_path, at.parent_path.empty() ? "" : ".",
                          at.name, go_type);
  }
  at.state->Record(*at.pos, NewError(std::move(message)));
}

std::string_view KindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    // The callers return on null before asking, so this branch serves strings.
    default:
      return "string";
  }
}

std::string NumberText(const Value& v) {
  std::string s = "number ";
  if (v.is_number_unsigned()) {
    s += std::to_string(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    s += std::to_string(v.get<std::int64_t>());
  } else {
    // Floats print in shortest form, so 1.5 gives "number 1.5".
    AppendFloat(s, v.get<double>());
  }
  return s;
}

}  // namespace detail

namespace {

std::string JoinPath(std::string_view parent, std::string_view name) {
  // "" and "options" give "options"; "options" and "language" give "options.language".
  if (parent.empty()) return std::string(name);
  std::string path;
  path.reserve(parent.size() + 1 + name.size());
  path.append(parent).append(".").append(name);
  return path;
}

}  // namespace

ObjectReader::ObjectReader(const Value& value, std::string_view type_name)
    : state_(std::make_shared<detail::ReaderState>()) {
  // The top node has an empty position and an empty path.
  node_ = state_->Add(value.is_object() ? &value : nullptr, {}, type_name, {});
  if (!value.is_object() && !value.is_null()) {
    // An empty position sorts before any other, so a top-level type error is always the one Finish
    // returns.
    detail::Place at{state_.get(), &state_->scratch, {}, {}, {}};
    state_->scratch.clear();
    detail::TypeError(at, detail::KindOf(value), type_name);
  }
}

bool ObjectReader::has_value() const { return state_->nodes[node_].object != nullptr; }

std::size_t ObjectReader::NextMatch(std::string_view name, std::size_t from) {
  auto& n = state_->nodes[node_];
  if (!n.object) return kNone;
  const auto& obj = n.object->get_ref<const Value::object_t&>();
  // Each index is tried by exact name, then by EqualFold, so case variants such as "Name" and
  // "name" are all consumed in turn.
  for (std::size_t i = from; i < obj.size(); ++i) {
    const std::string& key = (obj.begin() + static_cast<std::ptrdiff_t>(i))->first;
    if (key == name || EqualFold(key, name)) {
      n.used[i] = true;
      return i;
    }
  }
  return kNone;
}

std::size_t ObjectReader::LastMatch(std::string_view name) {
  std::size_t last = kNone;
  // Every matching key is marked as used, and the last one is returned, so for Object, Records and
  // Raw the last case variant wins.
  for (std::size_t i = NextMatch(name, 0); i != kNone; i = NextMatch(name, i + 1)) last = i;
  return last;
}

const Value& ObjectReader::Member(std::size_t i) const {
  // Requires a node over an object and a valid member index i.
  const auto& obj = state_->nodes[node_].object->get_ref<const Value::object_t&>();
  return (obj.begin() + static_cast<std::ptrdiff_t>(i))->second;
}

detail::Place ObjectReader::EnterField(std::size_t i, std::string_view name) {
  auto& n = state_->nodes[node_];
  // Overwrites the shared scratch position, so a Place stays accurate only until the next
  // EnterField call.
  state_->scratch = n.pos;
  state_->scratch.push_back(static_cast<std::uint32_t>(i));
  return detail::Place{state_.get(), &state_->scratch, n.struct_name, n.path, name};
}

ObjectReader ObjectReader::Object(std::string_view name, std::string_view type_name,
                                  bool* present) {
  std::size_t i = LastMatch(name);
  if (present) *present = i != kNone;
  auto& n = state_->nodes[node_];
  std::vector<std::uint32_t> pos = n.pos;
  std::string path = JoinPath(n.path, name);
  const Value* object = nullptr;
  if (i != kNone) {
    pos.push_back(static_cast<std::uint32_t>(i));
    const Value& v = Member(i);
    if (v.is_object()) {
      object = &v;
    } else if (!v.is_null()) {
      detail::TypeError(EnterField(i, name), detail::KindOf(v), type_name);
    }
  }
  // A child node is added even when the key is absent or mistyped, giving a reader over nothing
  // that Finish skips.
  return ObjectReader(state_, state_->Add(object, std::move(pos), type_name, std::move(path)));
}

std::ptrdiff_t ObjectReader::ArrayLength(std::size_t i, std::string_view name,
                                         std::string_view type_name) {
  const Value& v = Member(i);
  if (v.is_null()) return -1;
  if (!v.is_array()) {
    // Element type errors name the slice type, such as "[]localapi.Rule".
    detail::TypeError(EnterField(i, name), detail::KindOf(v), fmt::format("[]{}", type_name));
    return -2;
  }
  return static_cast<std::ptrdiff_t>(v.size());
}

ObjectReader ObjectReader::Element(std::size_t i, std::size_t j, std::string_view name,
                                   std::string_view type_name) {
  const Value& v = Member(i)[j];
  auto& n = state_->nodes[node_];
  std::vector<std::uint32_t> pos = n.pos;
  pos.push_back(static_cast<std::uint32_t>(i));
  pos.push_back(static_cast<std::uint32_t>(j));
  std::string path = JoinPath(n.path, name);
  if (!v.is_object() && !v.is_null()) {
    detail::Place at = EnterField(i, name);
    // The error position gets the element index j added, but the message still names the field,
    // not the element.
    state_->scratch.push_back(static_cast<std::uint32_t>(j));
    detail::TypeError(at, detail::KindOf(v), type_name);
  }
  const Value* object = v.is_object() ? &v : nullptr;
  // The element's path is the field's path, with no index in it.
  return ObjectReader(state_, state_->Add(object, std::move(pos), type_name, std::move(path)));
}

const Value* ObjectReader::Raw(std::string_view name) {
  std::size_t i = LastMatch(name);
  return i == kNone ? nullptr : &Member(i);
}

Error ObjectReader::Finish() {
  // All nodes are walked, including those of nested readers, so every unused key anywhere gets a
  // position of n.pos plus its member index.
  for (const auto& n : state_->nodes) {
    if (!n.object) continue;
    const auto& obj = n.object->get_ref<const Value::object_t&>();
    std::size_t i = 0;
    for (auto it = obj.begin(); it != obj.end(); ++it, ++i) {
      if (n.used[i]) continue;
      std::vector<std::uint32_t> pos = n.pos;
      pos.push_back(static_cast<std::uint32_t>(i));
      state_->Record(pos, Errorf("json: unknown field {}", Quote(it->first)));
    }
  }
  // Empty when neither a type error nor an unknown key was recorded.
  return state_->first;
}

}  // namespace talvor::base::json
