/*
 * Implements the request guards a loopback service applies before routing: ValidHost pins the Host
 * header to a loopback name and port, SafePath rejects traversal and encoded separators segment by
 * segment through PathUnescape, and TokenMatches compares a credential in constant time.
 * CheckRequest runs them in that order and writes the matching status on the first refusal.
 */
#include "localapi/guards.h"

#include <openssl/crypto.h>

#include "base/strings.h"
#include "localapi/http_types.h"

namespace talvor::localapi {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ValidHost(std::string_view host, int port) {
  std::string suffix = ":";
  suffix += std::to_string(port);
  if (!base::HasSuffix(host, suffix)) return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || base::EqualFold(name, "localhost");
}

std::string PathUnescape(std::string_view s, bool& ok) {
  std::string out;
  out.reserve(s.size());
  ok = true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Both hex digits must exist and be valid; "%4" or a trailing "%" makes the result empty with
    // ok false.
    const int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    const int lo = i + 2 < s.size() ? HexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      ok = false;
      return {};
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool SafePath(std::string_view raw_path) {
  if (raw_path.empty() || raw_path.front() != '/') return false;
  for (std::string_view segment : base::Split(raw_path.substr(1), "/")) {
    bool ok = false;
    const std::string decoded = PathUnescape(segment, ok);
    if (!ok || decoded == "." || decoded == "..") return false;
    // Decoded bytes that differ from the raw ones came from escapes; a literal "\" is only a
    // character, an encoded separator or NUL is refused.
    if (decoded.size() != segment.size() &&
        decoded.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
      // The rescan looks at escapes alone, so a literal backslash passes while "%5c" is refused.
      for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') continue;
        // PathUnescape already accepted this segment, so each "%" here is followed by two hex
        // digits.
        const char c = static_cast<char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
        if (c == '/' || c == '\\' || c == '\0') return false;
        i += 2;
      }
    }
  }
  return true;
}

bool TokenMatches(std::string_view header_value, std::string_view token) {
  const std::string_view got = base::TrimSpace(header_value);
  // Lengths are compared first, so only the contents go through the constant-time compare; an
  // empty token refuses every value.
  if (token.empty() || got.size() != token.size()) return false;
  return CRYPTO_memcmp(got.data(), token.data(), token.size()) == 0;
}

}  // namespace talvor::localapi

namespace talvor::localapi {

bool CheckRequest(const Request& r, Response& w, int port,
                  const std::function<bool(const Request&)>& authorized) {
  if (!ValidHost(r.Header("Host"), port)) {
    WriteError(w, 403, "invalid Host header");
    return false;
  }
  if (!SafePath(r.path)) {
    WriteError(w, 400, "invalid path");
    return false;
  }
  if (!authorized(r)) {
    WriteError(w, 401, "unauthorized");
    return false;
  }
  return true;
}

}  // namespace talvor::localapi
