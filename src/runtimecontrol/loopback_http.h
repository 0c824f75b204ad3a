#pragma once

// One HTTP/1.1 exchange with a control endpoint on this machine, on a plain socket: the command
// line needs only a few small requests, and a full HTTP library would be loaded at every start
// of every command for them. The connection is closed after the answer (no keep-alive, no
// redirects, no proxy); each of connecting, every write and every read waits at most `timeout`.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace talvor::runtimecontrol {

// The most body bytes an answer may have; control answers are small JSON records.
inline constexpr std::size_t kMaxAnswerBody = 1 << 20;

struct LoopbackRequest {
  std::string_view host_port;  // "127.0.0.1:<port>" or "localhost:<port>", also the Host header
  std::string_view method;     // "GET" or "POST"
  std::string_view path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string_view body;          // sent with its Content-Length unless the method is GET
  std::string_view content_type;  // for a body
  std::chrono::milliseconds timeout{5000};
};

struct LoopbackAnswer {
  int status = 0;
  std::string body;
};

// The answer's status and body (by Content-Length, chunked, or up to the close). Fails when
// the connection is refused or breaks, a wait times out, or the answer is not well-formed HTTP
// or its body is over kMaxAnswerBody.
base::Result<LoopbackAnswer> Exchange(const LoopbackRequest& req);

}  // namespace talvor::runtimecontrol
