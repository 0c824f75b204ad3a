#pragma once

// JSON writing with Go's encoding/json output rules (Go 1.22 and later), over nlohmann's ordered
// values. nlohmann's own dump differs from Go on escaping, floats and invalid UTF-8: never use it
// for anything written to a file or a peer.
//
// - Objects are written in insertion order: a record's fields in declared order. Go writes map
//   keys sorted bytewise; build such objects with SortedObject or SortKeys.
// - Strings: \" \\ \b \f \n \r \t, other control bytes as \u00xx, U+2028/U+2029 escaped, each
//   invalid UTF-8 byte as \ufffd, and (unless escape_html is off) < > & as \u003c \u003e \u0026.
// - Integers in decimal; floats in the shortest form that reads back the same, 'e' notation only
//   below 1e-6 or from 1e21 on ("1", "0.1", "1e-7", "1e+21").
// - NaN and infinities fail with "json: unsupported value: NaN" (as Go); so do binary and
//   discarded values, which have no Go counterpart here.

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/result.h"

namespace talvor::base::json {

using Value = nlohmann::ordered_json;

struct MarshalOptions {
  // Encoder.SetEscapeHTML(false) turns this off.
  bool escape_html = true;
};

// json.Marshal: compact, no trailing newline.
Result<std::string> Marshal(const Value& v, const MarshalOptions& opt = {});

// json.MarshalIndent: every element on its own line starting with prefix and one indent per
// level; empty objects and arrays stay "{}" and "[]"; "key": value with one blank. The output
// does not begin with the prefix.
Result<std::string> MarshalIndent(const Value& v, std::string_view prefix, std::string_view indent,
                                  const MarshalOptions& opt = {});

// json.Encoder.Encode: as Marshal / MarshalIndent followed by "\n".
Result<std::string> MarshalLine(const Value& v, const MarshalOptions& opt = {});
Result<std::string> MarshalIndentLine(const Value& v, std::string_view prefix,
                                      std::string_view indent, const MarshalOptions& opt = {});

// Appending forms for callers that build a larger buffer. On error `out` is left as it was.
Error AppendMarshal(std::string& out, const Value& v, const MarshalOptions& opt = {});
Error AppendMarshalIndent(std::string& out, const Value& v, std::string_view prefix,
                          std::string_view indent, const MarshalOptions& opt = {});

// One JSON string literal with the rules above (encodeState.string).
void AppendString(std::string& out, std::string_view s, bool escape_html = true);

// Go's float64 JSON form of a finite number (floatEncoder).
void AppendFloat(std::string& out, double f);

// An object holding the entries of a Go map: keys in bytewise order.
Value SortedObject(std::map<std::string, Value> entries);

// Reorders the keys of one object bytewise, as Go writes a map; nested objects are left alone.
// Anything other than an object is left unchanged.
void SortKeys(Value& object);

}  // namespace talvor::base::json
