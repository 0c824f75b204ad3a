#pragma once

// One descriptor per record a tool takes or returns. From it come the JSON schema published in
// tools/list, the check of a call's arguments (or of a result before it is sent), the decoding
// of arguments into plain values and the dropping of omit-when-empty keys from results.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace talvor::mcp {

using Value = base::json::Value;

enum class Kind {
  kString,
  kInteger,  // int64; an integral float such as 3.0 counts, 3.5 or 2^63 do not
  kBoolean,
  kNumber,
  kRecord,  // an object with exactly the children as properties
  kObject,  // a free-form object
  kArray,   // elements described by children[0]
  kMap,     // string keys, values described by children[0]
};

struct Field {
  std::string key;
  Kind kind = Kind::kString;
  std::string description;
  bool omit_empty = false;  // optional in output schemas; dropped from results when empty
  bool nullable = false;    // null admitted as well (lists and maps that may be nil)
  std::vector<Field> children;
};

// Builders for descriptor tables.
Field String(std::string key, std::string description = {});
Field Integer(std::string key, std::string description = {});
Field Boolean(std::string key, std::string description = {});
Field Number(std::string key, std::string description = {});
Field FreeObject(std::string key, std::string description = {});
Field Record(std::string key, std::vector<Field> children, std::string description = {});
Field Array(std::string key, Field element, std::string description = {});
Field Map(std::string key, Field value, std::string description = {});
// The id lists of tool arguments: null or an array of integers.
Field IntegerList(std::string key, std::string description = {});
// Modifiers, returning a changed copy.
Field OmitEmpty(Field f);
Field Nullable(Field f);

// Whose schema is asked for: arguments list every property as required; results leave
// omit-when-empty keys optional.
enum class Direction { kInput, kOutput };

// The JSON schema of a record (or any field); `additionalProperties` false on every record.
Value SchemaOf(const Field& record, Direction direction);

// Checks `v` against the descriptor; the error names the first violation with its path
// ("missing property \"name\"", "property \"n\": want integer, got number 3.5").
base::Error Validate(const Field& record, const Value& v, Direction direction);

// A validated argument value with integral floats turned into integers.
Value Decode(const Field& record, const Value& v);

// A result value with the omit-when-empty keys dropped where their value is empty (false, 0,
// "", null, an empty list or object), recursively through records.
Value Encode(const Field& record, Value v);

// Typed reads of decoded arguments; an absent or null key gives the zero value.
class Args {
 public:
  explicit Args(Value v) : v_(std::move(v)) {}
  std::string String(std::string_view key) const;
  std::int64_t Int(std::string_view key) const;
  bool Bool(std::string_view key) const;
  // nullopt for null or absent.
  std::optional<std::vector<std::int64_t>> IntList(std::string_view key) const;
  const Value& raw() const { return v_; }

 private:
  const Value* Get(std::string_view key) const;
  Value v_;
};

}  // namespace talvor::mcp
