#pragma once

// Strict JSON request bodies, shared by the loopback services: at most one JSON value, keys the
// target does not declare refused, a byte cap enforced while reading.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_reader.h"
#include "base/result.h"

namespace talvor::localapi {

// The reading cap's error; its text is what requestError looks for.
extern const base::Error kErrBodyTooLarge;  // "http: request body too large"
// A second value that decodes cleanly.
extern const base::Error kErrNotSingleObject;  // "request body must contain a single JSON object"

inline constexpr std::int64_t kDefaultJSONBodyLimit = 1 << 20;

// Fills up to `n` bytes of `buf`; 0 at the end of the body.
using BodyReader = std::function<base::Result<std::size_t>(char* buf, std::size_t n)>;

// Reads the whole body; more than `limit` bytes (when above 0) fails with kErrBodyTooLarge as
// soon as the byte past the limit arrives, so no more than limit + one read is held.
base::Result<std::string> ReadBody(const BodyReader& reader, std::int64_t limit);

// The target: its Go type name for error texts and how its fields are read.
struct JSONTarget {
  std::string_view type_name;
  std::function<void(base::json::ObjectReader&)> read;
};

// Decodes one value into the target, then requires that nothing but white space follows: a
// trailing value that is itself a clean empty record gives kErrNotSingleObject, any other
// trailing text the decoder's own error. An empty body gives "EOF".
base::Error DecodeJSONText(std::string_view body, const JSONTarget& target);

// ReadBody then DecodeJSONText.
base::Error DecodeJSON(const BodyReader& reader, std::int64_t limit, const JSONTarget& target);

struct RequestErrorReply {
  int status;
  std::string message;

  bool operator==(const RequestErrorReply&) const = default;
};

// 413 "request body too large" for the cap; else 400 with "<prefix>: <trimmed text>" (the bare
// text without a prefix; the prefix alone without an error).
RequestErrorReply requestError(const base::Error& err, std::string_view prefix);

}  // namespace talvor::localapi
