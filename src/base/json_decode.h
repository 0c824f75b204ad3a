#pragma once

// JSON reading with Go's encoding/json rules and error texts. Never throws.
//
// - Strings: each invalid UTF-8 byte becomes U+FFFD; \u surrogate pairs are combined and a lone
//   surrogate becomes U+FFFD; other escapes are checked.
// - Numbers without fraction or exponent that fit int64 (or else uint64) are stored as integers;
//   every other number is a double, so "1.0" and "1e2" stay floats. A number beyond float64's
//   range fails as Go's decoding into interface{} does ("json: cannot unmarshal number 1e400
//   into Go value of type float64"); one too small to represent becomes zero, as in Go.
// - Duplicate keys: the last value wins and keeps the position of the first occurrence.
// - At most 10000 nested objects and arrays, as Go.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace talvor::base::json {

// Payload of syntax errors (json.SyntaxError): the byte offset, in the text given, after which
// the error was seen.
struct SyntaxError {
  std::int64_t offset;
};

// json.Decoder's end-of-input errors (io.EOF, io.ErrUnexpectedEOF).
extern const Error kErrEOF;            // "EOF": the input holds only white space
extern const Error kErrUnexpectedEOF;  // "unexpected EOF": the input ends inside a value

// json.Unmarshal into an interface{}: exactly one value, white space around it allowed.
// Errors: "unexpected end of JSON input", "invalid character 'x' after top-level value",
// "invalid character 'x' looking for beginning of value", ...
Result<Value> Parse(std::string_view text);

struct FirstValue {
  Value value;
  std::size_t end;  // offset just after the value; text.substr(end) is the rest
};

// json.Decoder.Decode: reads the first value of a stream and reports where it ended, so a
// caller can tell one value from several by decoding again from `end` (kErrEOF means nothing
// but white space follows). Errors: kErrEOF, kErrUnexpectedEOF, or the syntax errors of Parse.
Result<FirstValue> DecodeFirst(std::string_view text);

}  // namespace talvor::base::json
