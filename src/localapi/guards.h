#pragma once

// The checks every loopback service runs on the raw request, in this order: the Host header,
// the path's shape, the token. All of them look at the request target as it came, never at a
// decoded path, so what is checked is what is routed.

#include <functional>
#include <string>
#include <string_view>

namespace talvor::localapi {

// Host is "127.0.0.1:<port>" or "localhost:<port>" (the name in any case): a page on another
// origin reaching us through a rebound name is refused.
bool ValidHost(std::string_view host, int port);

// The path part of a raw target: begins with "/", no "." or ".." segment (also encoded), no
// encoded "/", "\" or NUL, and every "%" starts a valid escape.
bool SafePath(std::string_view raw_path);

// The header value, trimmed, equals the token; compared in constant time. An empty token
// never matches.
bool TokenMatches(std::string_view header_value, std::string_view token);

// Go's url.PathUnescape; `ok` is false for a malformed escape.
std::string PathUnescape(std::string_view s, bool& ok);

}  // namespace talvor::localapi

namespace talvor::localapi {

struct Request;
struct Response;

// Runs the guards in order on the raw target: Host (403 "invalid Host header"), path shape
// (400 "invalid path"), then `authorized` (401 "unauthorized"). On a refusal the error answer
// is written and false returned.
bool CheckRequest(const Request& r, Response& w, int port,
                  const std::function<bool(const Request&)>& authorized);

}  // namespace talvor::localapi
