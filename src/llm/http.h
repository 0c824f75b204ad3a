#pragma once

// The outbound HTTP layer of every LLM client: one request with one deadline for the whole
// exchange, the whole answer read into memory up to a bound, no redirect followed (a 3xx is an
// answer like any other, so a key is never sent on to another host). Failures read as Go's
// net/http prints them ("Post \"http://127.0.0.1:9/v1/messages\": dial tcp 127.0.0.1:9:
// connect: connection refused") and carry a TransportError payload.

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::llm {

using Deadline = std::chrono::steady_clock::time_point;

// Longest answer body read; a longer one fails with kErrBodyTooLarge.
inline constexpr std::size_t kMaxResponseBody = std::size_t{16} << 20;

struct HTTPHeader {
  std::string name;
  std::string value;  // sent even when empty

  bool operator==(const HTTPHeader&) const = default;
};

struct HTTPRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // checked by NewRequest
  std::vector<HTTPHeader> headers;  // sent in this order
  std::string body;
  Deadline deadline;
  std::stop_token stop;  // a stop request ends the call as "context canceled"
  std::size_t max_body = kMaxResponseBody;

  // Sets a header, replacing every earlier one of the same name (names compare without case).
  void SetHeader(std::string_view name, std::string value);
  // The value of the first header of that name, or nullptr.
  const std::string* Header(std::string_view name) const;
};

// A new request after checking the URL as Go's http.NewRequest does: a URL that base::ParseURL
// refuses fails with that error ("parse \"...\": ..."); so does an empty method.
base::Result<HTTPRequest> NewRequest(std::string_view method, std::string_view url,
                                     std::string body, Deadline deadline);

// The deadline `seconds` whole seconds from now; 0 or less gives one already passed, and a
// huge value saturates instead of overflowing.
Deadline DeadlineAfter(std::int64_t seconds);

struct HTTPResponse {
  long status = 0;
  std::string body;
  // Nil, or why the body could not be read whole after the status and headers arrived
  // ("context deadline exceeded", "unexpected EOF", kErrBodyTooLarge, ...).
  base::Error body_error;
};

// What a transport failure was, as Go's net errors tell it.
enum class TransportKind {
  kTimeout,   // the deadline passed
  kCanceled,  // the stop token was triggered
  kNetwork,   // a failed network operation: dial (name lookups included), read or write
  kOther,
};

// Payload of every transport failure, of a request and of a body read alike.
struct TransportError {
  TransportKind kind = TransportKind::kOther;
  std::string op;  // "dial", "read" or "write" for kNetwork

  bool Timeout() const { return kind == TransportKind::kTimeout; }
};

// Causes of the failures of those kinds, for base::Is.
extern const base::Error kErrDeadlineExceeded;  // "context deadline exceeded"
extern const base::Error kErrCanceled;          // "context canceled"
extern const base::Error kErrBodyTooLarge;      // "response body too large"

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;

  // Sends the request and reads its answer. A failure before the answer's status and headers
  // is the error, "<Method> \"<url>\": <reason>"; one while reading the body is the response's
  // body_error. Safe for concurrent calls.
  virtual base::Result<HTTPResponse> Do(const HTTPRequest& request) = 0;
};

// The libcurl client: plain HTTP and HTTPS only, no netrc, no redirects, no proxy for loopback
// addresses, one handle per call. Shared by every client that is given none.
std::shared_ptr<HTTPClient> DefaultHTTPClient();

}  // namespace talvor::llm
