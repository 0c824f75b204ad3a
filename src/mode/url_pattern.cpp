#include "mode/url_pattern.h"

#include <vector>

#include "base/filepath.h"
#include "base/strings.h"
#include "base/url.h"
#include "base/utf8.h"
#include "mode/mode.h"

namespace talvor::mode {
namespace {

bool IsDefaultPort(std::string_view scheme, std::string_view port) {
  return (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
}

std::string NormalizeURLValue(std::string_view raw) {
  const std::string lowered = base::ToLower(raw);
  const std::string_view value = base::TrimSpace(lowered);
  if (value.empty()) return {};
  std::string candidate;
  if (!base::Contains(value, "://") && !base::HasPrefix(value, "//")) {
    candidate.reserve(value.size() + 8);
    candidate.append("https://");
  }
  candidate.append(value);
  base::Result<base::URL> parsed = base::ParseURL(candidate);
  // Spaces the slashes held in ("/\t/") go too: a form with surrounding spaces would match
  // nothing, not even the text it came from.
  if (!parsed.ok() || parsed->host.empty()) {
    return std::string(base::TrimSpace(base::Trim(value, "/")));
  }

  std::string out = parsed->Hostname();
  const std::string port = parsed->Port();
  if (!port.empty() && !IsDefaultPort(parsed->scheme, port)) {
    out += ':';
    out += port;
  }
  std::string path = base::filepath::Clean(base::ReplaceAll(parsed->path, "//", "/"));
  if (path != "." && path != "/") out.append(base::TrimSuffix(path, "/"));
  return std::string(base::TrimSpace(out));
}

bool HasWildcard(std::string_view s) { return base::ContainsAny(s, "*?"); }

// The text itself plus the same text with "www." taken off, or put in front of, its host part.
// A text that begins with "/" has no host part to vary.
std::vector<std::string_view> MatchVariants(std::string_view text, std::string& storage) {
  std::vector<std::string_view> out;
  text = base::TrimSpace(text);
  if (text.empty()) return out;
  out.push_back(text);
  if (base::HasPrefix(text, "/")) return out;
  std::string_view host = base::Cut(text, "/").before;
  std::string_view other;
  if (base::HasPrefix(host, "www.")) {
    other = text.substr(4);
  } else {
    storage.assign("www.");
    storage.append(text);
    other = storage;
  }
  if (!other.empty() && other != text) out.push_back(other);
  return out;
}

bool ExactOrDescendantMatch(std::string_view address, std::string_view pattern) {
  std::string address_storage, pattern_storage;
  const auto patterns = MatchVariants(pattern, pattern_storage);
  for (std::string_view a : MatchVariants(address, address_storage)) {
    for (std::string_view p : patterns) {
      if (a == p) return true;
      if (a.size() > p.size() && base::HasPrefix(a, p) && a[p.size()] == '/') return true;
    }
  }
  return false;
}

// Anchored match where "*" is any run of runes (none included, "/" included), "?" exactly one
// rune and everything else literal; an invalid byte of the text reads as U+FFFD. On a mismatch
// only the most recent "*" is retried one rune further, which is enough for "*" and "?" alone.
// A pattern that is not valid UTF-8 matches nothing.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (!base::ValidUTF8(pattern)) return false;
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      const base::Decoded pc = base::DecodeRune(pattern.substr(p));
      const base::Decoded tc = base::DecodeRune(text.substr(t));
      if (pc.rune == '?') {
        p += pc.width;
        t += tc.width;
        continue;
      }
      if (pc.rune == tc.rune) {
        p += pc.width;
        t += tc.width;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    star_t += base::DecodeRune(text.substr(star_t)).width;
    t = star_t;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string NormalizeURLPattern(std::string_view pattern) { return NormalizeURLValue(pattern); }

std::string NormalizeURLMatchValue(std::string_view address) { return NormalizeURLValue(address); }

base::Error ValidateURLPattern(std::string_view pattern) {
  const std::string normalized = NormalizeURLPattern(pattern);
  if (normalized.empty() || !HasWildcard(normalized)) return {};
  base::Result<bool> checked = base::filepath::Match(normalized, "");
  return checked.error();
}

bool AppBinding::HasURLPattern() const { return !NormalizeURLPattern(url_pattern).empty(); }

bool AppBinding::MatchesURL(std::string_view address) const {
  const std::string pattern = NormalizeURLPattern(url_pattern);
  if (pattern.empty()) return true;
  const std::string value = NormalizeURLMatchValue(address);
  if (value.empty()) return false;
  if (!HasWildcard(pattern)) return ExactOrDescendantMatch(value, pattern);

  std::string storage;
  for (std::string_view v : MatchVariants(value, storage)) {
    if (WildcardMatch(pattern, v)) return true;
  }
  for (std::string_view p : MatchVariants(pattern, storage)) {
    if (WildcardMatch(p, value)) return true;
  }
  return false;
}

}  // namespace talvor::mode
