#include "llm/http.h"

#include <strings.h>

#include <limits>

#include "base/url.h"

namespace talvor::llm {

const base::Error kErrDeadlineExceeded = base::NewError("context deadline exceeded");
const base::Error kErrCanceled = base::NewError("context canceled");
const base::Error kErrBodyTooLarge = base::NewError("response body too large");

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void HTTPRequest::SetHeader(std::string_view name, std::string value) {
  std::erase_if(headers, [&](const HTTPHeader& h) { return SameName(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

const std::string* HTTPRequest::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (SameName(h.name, name)) return &h.value;
  }
  return nullptr;
}

base::Result<HTTPRequest> NewRequest(std::string_view method, std::string_view url,
                                     std::string body, Deadline deadline) {
  if (method.empty()) return base::NewError("net/http: invalid method \"\"");
  auto parsed = base::ParseURL(url);
  if (!parsed.ok()) return parsed.error();
  HTTPRequest req;
  req.method = std::string(method);
  req.url = std::string(url);
  req.body = std::move(body);
  req.deadline = deadline;
  return req;
}

Deadline DeadlineAfter(std::int64_t seconds) {
  const auto now = Deadline::clock::now();
  if (seconds <= 0) return now;
  // Far enough for any configured timeout, far from the clock's limit.
  constexpr std::int64_t kMaxSeconds = std::int64_t{100} * 365 * 24 * 3600;
  if (seconds > kMaxSeconds) seconds = kMaxSeconds;
  return now + std::chrono::seconds(seconds);
}

}  // namespace talvor::llm
