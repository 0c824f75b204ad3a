/*
 * Parses, escapes and reassembles URLs following net/url, as the file's own comments say. ParseURL
 * splits off the fragment at the first '#', and Parse then peels off the scheme, the query, the
 * authority and the path, in that order. ParseAuthority and ParseHost check the host and userinfo,
 * and SetDecoded stores each decoded path or fragment, keeping the raw form only when default
 * escaping would not reproduce it. A Mode picks which characters ShouldEscape, Escape and Unescape
 * treat specially for each part of the URL. URL::String goes the other way and prefers raw_path or
 * raw_fragment whenever RawEncodes confirms it still encodes the decoded text.
 */
#include "base/url.h"

#include <algorithm>

#include "base/ip.h"
#include "base/quote.h"

namespace talvor::base {
namespace {

// Each mode names the URL part being escaped or unescaped, since every part reserves different
// characters.
enum class Mode {
  kPath,
  kPathSegment,
  kHost,
  kZone,
  kUserPassword,
  kQueryComponent,
  kFragment,
};

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character IsHex accepted; anything not a digit or lower-case hex is handled by the
// upper-case branch.
unsigned char HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

// RFC 3986 escaping as net/url applies it per part of the URL.
bool ShouldEscape(unsigned char c, Mode mode) {
  // Letters and digits are never escaped in any mode.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
  // Host and zone modes leave these characters alone before the general rules run, so
  // ShouldEscape('$', kHost) returns false here.
  if (mode == Mode::kHost || mode == Mode::kZone) {
    // Sub-delims, plus ':' and brackets for the port and IPv6 literals, and the characters Parse
    // would otherwise refuse after escaping them.
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '[':
      case ']':
      case '<':
      case '>':
      case '"':
        return false;
      default:
        break;
    }
  }
  // The unreserved marks '-', '_', '.' and '~' are never escaped.
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // Reserved characters depend on the part: a path escapes only '?', and a query component
      // escapes all of them. Host and zone fall through to the final return, so '/', '?' and '@'
      // are escaped there.
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent:
          return true;
        case Mode::kFragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // A fragment additionally keeps '!', '(', ')' and '*' literal.
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  // Everything else is escaped, including space, '%', other ASCII marks and every byte from 0x80
  // up.
  return true;
}

Error EscapeError(std::string_view s) { return Error::New("invalid URL escape " + Quote(s)); }

Error InvalidHostError(std::string_view s) {
  return Error::New("invalid character " + Quote(s) + " in host name");
}

// Works in two passes: the first validates every escape and counts them, and the second decodes.
// For "a%20b", n is 1, the reserve is 5 - 2 = 3, and the result is "a b".
Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::size_t n = 0;
  bool has_plus = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '%') {
      ++n;
      // Catches a truncated escape such as the trailing "%2" in "a%2"; substr clamps at the end,
      // so the error quotes only what exists.
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
        return EscapeError(s.substr(i, 3));
      }
      // A host may %-encode only non-ASCII bytes, except "%25" before an IPv6 zone.
      if (mode == Mode::kHost && HexValue(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return EscapeError(s.substr(i, 3));
      }
      if (mode == Mode::kZone) {
        // A zone may escape only what it could hold unescaped (and spaces, which Windows uses).
        const auto v = static_cast<unsigned char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
        // Decodes the byte first: "%20" passes, while "%2F" (a '/') is refused because a host
        // would escape it.
        if (s.substr(i, 3) != "%25" && v != ' ' && ShouldEscape(v, Mode::kHost)) {
          return EscapeError(s.substr(i, 3));
        }
      }
      i += 3;
    } else if (c == '+') {
      // Only a query component gives '+' a meaning, so only there does it force the decoding pass.
      has_plus = mode == Mode::kQueryComponent;
      ++i;
    } else {
      const auto b = static_cast<unsigned char>(c);
      // Literal ASCII characters that the host rules would escape, such as '/', '@' or space, are
      // errors in a host or zone. Raw non-ASCII bytes pass.
      if ((mode == Mode::kHost || mode == Mode::kZone) && b < 0x80 && ShouldEscape(b, mode)) {
        return InvalidHostError(s.substr(i, 1));
      }
      ++i;
    }
  }
  // Nothing to decode, so the input is returned as a copy.
  if (n == 0 && !has_plus) return std::string(s);

  std::string t;
  t.reserve(s.size() - 2 * n);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // The first pass already checked that both hex digits exist, so s[i + 1] and s[i + 2] are in
      // range.
      t.push_back(static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2])));
      i += 2;
    } else if (c == '+') {
      t.push_back(mode == Mode::kQueryComponent ? ' ' : '+');
    } else {
      t.push_back(c);
    }
  }
  return t;
}

// Counts first so the output can be reserved exactly. A query-mode space becomes '+' without
// changing length, so only hex escapes add two bytes each.
std::string Escape(std::string_view s, Mode mode) {
  std::size_t space_count = 0;
  std::size_t hex_count = 0;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, mode)) {
      if (c == ' ' && mode == Mode::kQueryComponent) {
        ++space_count;
      } else {
        ++hex_count;
      }
    }
  }
  if (space_count == 0 && hex_count == 0) return std::string(s);

  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string t;
  t.reserve(s.size() + 2 * hex_count);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' && mode == Mode::kQueryComponent) {
      t.push_back('+');
    } else if (ShouldEscape(c, mode)) {
      t.push_back('%');
      // Writes the high nibble then the low one: ' ' in path mode becomes "%20", and 0xE9 becomes
      // "%E9".
      t.push_back(kUpperHex[c >> 4]);
      t.push_back(kUpperHex[c & 15]);
    } else {
      t.push_back(ch);
    }
  }
  return t;
}

// Whether s is a valid encoded path or fragment: nothing in it needs escaping.
bool ValidEncoded(std::string_view s, Mode mode) {
  for (char ch : s) {
    switch (ch) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case ':':
      case '@':  // sub-delims and pchar extras
      case '[':
      case ']':  // left alone by browsers
      case '%':  // decodes
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// Flags bytes below 0x20 and DEL. Bytes from 0x80 up are not control bytes here.
bool ContainsCTLByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < ' ' || b == 0x7F;
  });
}

// The scheme before the first ':' when it is well formed; otherwise no scheme and the whole text.
Error GetScheme(std::string_view raw, std::string_view& scheme, std::string_view& rest) {
  scheme = {};
  rest = raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return {};
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      scheme = raw.substr(0, i);
      rest = raw.substr(i + 1);
    }
    return {};
  }
  return {};
}

// "" or ':' followed by decimal digits.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Characters RFC 3986 allows in user information, plus '@' (the last '@' ends it). Non-ASCII
// is refused, as a rune loop over the text in Go refuses it.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-':
      case '.':
      case '_':
      case ':':
      case '~':
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case ';':
      case '=':
      case '%':
      case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// For "[fe80::1%25en0]:80" the port is ":80" and the literal splits at "%25" into "fe80::1" and
// "%25en0". The zone part decodes to "%en0", so the host becomes "[fe80::1%en0]:80".
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IP literal (RFC 3986, RFC 6874): "[fe80::1]", "[fe80::1%25en0]", "[fe80::1]:80".
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error::New("missing ']' in host");
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Error::New("invalid port " + Quote(colon_port) + " after host");
    }
    // The zone after "%25" may use escapes the address itself may not.
    const std::string_view literal = host.substr(1, close - 1);
    std::string unescaped;
    if (const std::size_t zone = literal.find("%25"); zone != std::string_view::npos) {
      TALVOR_ASSIGN_OR_RETURN(std::string addr, Unescape(literal.substr(0, zone), Mode::kHost));
      TALVOR_ASSIGN_OR_RETURN(std::string zone_part, Unescape(literal.substr(zone), Mode::kZone));
      unescaped = std::move(addr) + zone_part;
    } else {
      TALVOR_ASSIGN_OR_RETURN(unescaped, Unescape(literal, Mode::kHost));
    }
    // Only an IPv6 address may stand in brackets; a name or an IPv4 address there is refused.
    Result<Addr> addr = ParseAddr(unescaped);
    if (!addr.ok())
      return Error::WithCause("invalid host: " + addr.error().message(), addr.error());
    // Brackets around an IPv4 address are refused even though ParseAddr accepted it.
    if (addr->Is4()) return Error::New("invalid IP-literal");
    std::string out;
    out.reserve(unescaped.size() + 2 + colon_port.size());
    out.append("[").append(unescaped).append("]").append(colon_port);
    return out;
  }
  // Outside brackets, whatever follows the last ':' must be digits, so "a:b" fails with port ":b".
  // The port then stays in the host, because host mode does not escape ':'.
  if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return Error::New("invalid port " + Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Mode::kHost);
}

// The last '@' ends the userinfo, so "a@b@host" has userinfo "a@b". The host is parsed first, so a
// bad host is reported before a bad userinfo.
Error ParseAuthority(std::string_view authority, URL& u) {
  const std::size_t at = authority.rfind('@');
  const std::string_view host_part =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  TALVOR_ASSIGN_OR_RETURN(u.host, ParseHost(host_part));
  if (at == std::string_view::npos) return {};
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Error::New("net/url: invalid userinfo");
  Userinfo user;
  // present records that an '@' was seen even when the username is empty, so String writes the '@'
  // back.
  user.present = true;
  if (const std::size_t colon = userinfo.find(':'); colon == std::string_view::npos) {
    TALVOR_ASSIGN_OR_RETURN(user.username, Unescape(userinfo, Mode::kUserPassword));
  } else {
    TALVOR_ASSIGN_OR_RETURN(user.username,
                            Unescape(userinfo.substr(0, colon), Mode::kUserPassword));
    TALVOR_ASSIGN_OR_RETURN(user.password,
                            Unescape(userinfo.substr(colon + 1), Mode::kUserPassword));
    // The password is split at the first ':', and password_set tells "user:" apart from "user".
    user.password_set = true;
  }
  u.user = std::move(user);
  return {};
}

// Decodes `encoded` into `decoded`, keeping `encoded` in `raw` only when the default escaping of
// the decoded text would differ from it (path/raw_path, fragment/raw_fragment).
Error SetDecoded(std::string_view encoded, Mode mode, std::string& decoded, std::string& raw) {
  TALVOR_ASSIGN_OR_RETURN(decoded, Unescape(encoded, mode));
  if (Escape(decoded, mode) == encoded) {
    raw.clear();
  } else {
    raw = std::string(encoded);
  }
  return {};
}

Error SetPath(URL& u, std::string_view p) { return SetDecoded(p, Mode::kPath, u.path, u.raw_path); }

// Whether raw is a valid encoding of decoded, so that it may be written as it is.
bool RawEncodes(const std::string& raw, const std::string& decoded, Mode mode) {
  if (raw.empty() || !ValidEncoded(raw, mode)) return false;
  Result<std::string> d = Unescape(raw, mode);
  return d.ok() && *d == decoded;
}

Error Parse(std::string_view raw, URL& u) {
  // The control-byte check covers the whole input before any splitting.
  if (ContainsCTLByte(raw)) return Error::New("net/url: invalid control character in URL");
  if (raw == "*") {
    u.path = "*";
    return {};
  }
  std::string_view scheme;
  std::string_view rest;
  TALVOR_RETURN_IF_ERROR(GetScheme(raw, scheme, rest));
  u.scheme.assign(scheme);
  // The scheme is stored in lower case; the original casing is not kept.
  for (char& c : u.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  // A trailing '?' that is the only '?' sets force_query with an empty query. Otherwise the split
  // happens at the first '?', so "p?a?" has raw_query "a?".
  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.force_query = true;
    rest.remove_suffix(1);
  } else if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  // With a scheme, rootless text such as "a@b" in "mailto:a@b" is stored whole as opaque, and
  // nothing else is parsed.
  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      // A rootless path after a scheme is opaque (RFC 3986).
      u.opaque = std::string(rest);
      return {};
    }
    // A relative reference's first segment cannot hold a colon: it would read as a scheme.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Error::New("first path segment in URL cannot contain colon");
    }
  }

  if ((!u.scheme.empty() || rest.substr(0, 3) != "///") && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    TALVOR_RETURN_IF_ERROR(ParseAuthority(authority, u));
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] == '/') {
    // Marks "scheme:/path" so that String does not insert an empty "//".
    u.omit_host = true;
  }
  return SetPath(u, rest);
}

// The error message and the URLError both carry the raw text as given by the caller.
Error WrapParse(const Error& err, std::string_view raw) {
  std::string text = "parse " + Quote(raw) + ": " + err.message();
  return Error::Typed(std::move(text), URLError{"parse", std::string(raw)}, err);
}

// Splits "host:port" where the port is valid digits, and strips IPv6 brackets.
std::pair<std::string_view, std::string_view> SplitHostPort(std::string_view host_port) {
  std::string_view host = host_port;
  std::string_view port;
  if (const std::size_t colon = host.rfind(':');
      colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return {host, port};
}

// Bad pairs are skipped while good ones are still added. A semicolon error overwrites err, while
// an unescape error is kept only if none is recorded yet.
Error ParseQueryInto(Values& m, std::string_view query) {
  Error err;
  while (!query.empty()) {
    std::string_view key = query;
    if (const std::size_t amp = query.find('&'); amp != std::string_view::npos) {
      key = query.substr(0, amp);
      query = query.substr(amp + 1);
    } else {
      query = {};
    }
    if (key.find(';') != std::string_view::npos) {
      err = Error::New("invalid semicolon separator in query");
      continue;
    }
    // Empty pairs, as in "a=1&&b=2", are skipped silently, and a key without '=' gets an empty
    // value.
    if (key.empty()) continue;
    std::string_view value;
    if (const std::size_t eq = key.find('='); eq != std::string_view::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    }
    Result<std::string> k = Unescape(key, Mode::kQueryComponent);
    if (!k.ok()) {
      if (!err) err = k.error();
      continue;
    }
    Result<std::string> v = Unescape(value, Mode::kQueryComponent);
    if (!v.ok()) {
      if (!err) err = v.error();
      continue;
    }
    m.Add(*k, std::move(*v));
  }
  return err;
}

// Merges base and ref paths and removes "." and ".." elements (RFC 3986 section 5.2.4).
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    const std::size_t slash = base.rfind('/');
    full.append(slash == std::string_view::npos ? std::string_view() : base.substr(0, slash + 1));
    full.append(ref);
  } else {
    full = ref;
  }
  // An empty base with an empty reference resolves to an empty path, not "/".
  if (full.empty()) return {};

  // Each appended element gets a '/' before it, so dst begins with "//" until the final trim.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    const std::size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      // Back up over the last element, ignoring the leading '/'.
      const std::size_t index = std::string_view(dst).substr(1).rfind('/');
      if (index == std::string_view::npos) {
        dst.resize(1);
        first = true;
      } else {
        dst.resize(index + 1);
      }
    } else {
      if (!first) dst.push_back('/');
      dst.append(elem);
      first = false;
    }
  }
  // A path ending in "." or ".." names a directory, so "/a/b/.." ends as "/a/".
  if (elem == "." || elem == "..") dst.push_back('/');
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

}  // namespace

// An absent userinfo prints as nothing, while a present but empty one prints as "".
std::string Userinfo::String() const {
  if (!present) return {};
  std::string s = Escape(username, Mode::kUserPassword);
  if (password_set) s.append(":").append(Escape(password, Mode::kUserPassword));
  return s;
}

std::string Values::Get(std::string_view key) const {
  auto it = map_.find(key);
  // A missing key and a key with no values both give "".
  if (it == map_.end() || it->second.empty()) return {};
  return it->second.front();
}

const std::vector<std::string>& Values::All(std::string_view key) const {
  // Returning a reference needs storage that outlives the call, so a missing key gets this shared
  // empty vector.
  static const std::vector<std::string> kNone;
  auto it = map_.find(key);
  return it == map_.end() ? kNone : it->second;
}

// Replaces every existing value for the key with the single new one.
void Values::Set(std::string_view key, std::string value) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), std::vector<std::string>()).first;
  it->second.assign(1, std::move(value));
}

void Values::Add(std::string_view key, std::string value) {
  auto it = map_.find(key);
  if (it == map_.end()) it = map_.emplace(std::string(key), std::vector<std::string>()).first;
  it->second.push_back(std::move(value));
}

void Values::Del(std::string_view key) {
  auto it = map_.find(key);
  if (it != map_.end()) map_.erase(it);
}

// Pairs come out in map_'s iteration order; a key whose value list is empty writes nothing.
std::string Values::Encode() const {
  std::string buf;
  for (const auto& [key, values] : map_) {
    const std::string key_escaped = QueryEscape(key);
    for (const auto& v : values) {
      if (!buf.empty()) buf.push_back('&');
      buf.append(key_escaped).append("=").append(QueryEscape(v));
    }
  }
  return buf;
}

std::string URL::String() const {
  std::string buf;
  buf.reserve(scheme.size() + opaque.size() + user.username.size() + user.password.size() +
              host.size() + path.size() + raw_query.size() + raw_fragment.size() + 16);
  if (!scheme.empty()) buf.append(scheme).append(":");
  if (!opaque.empty()) {
    buf.append(opaque);
  } else {
    if (!scheme.empty() || !host.empty() || user.present) {
      // This branch handles the omit_host case from Parse, so "scheme:/path" is written back
      // without "//".
      if (omit_host && host.empty() && !user.present) {
        // "scheme:/path" keeps its empty authority out.
      } else {
        // The "//" is written only when something follows it.
        if (!host.empty() || !path.empty() || user.present) buf.append("//");
        if (user.present) buf.append(user.String()).append("@");
        if (!host.empty()) buf.append(Escape(host, Mode::kHost));
      }
    }
    const std::string p = EscapedPath();
    // A relative path under a host needs a separating '/', so host "h" with path "p" becomes
    // "h/p".
    if (!p.empty() && p[0] != '/' && !host.empty()) buf.push_back('/');
    // An empty buffer means no scheme, host or user, so a path such as "a:b" is written as
    // "./a:b".
    if (buf.empty()) {
      // A first segment with a colon would read as a scheme (RFC 3986 section 4.2).
      if (std::string_view(p).substr(0, p.find('/')).find(':') != std::string_view::npos) {
        buf.append("./");
      }
    }
    buf.append(p);
  }
  // force_query writes the '?' even when the query is empty.
  if (force_query || !raw_query.empty()) buf.append("?").append(raw_query);
  if (!fragment.empty()) buf.append("#").append(EscapedFragment());
  return buf;
}

// Only a set password is replaced; a copy is changed so this URL stays untouched.
std::string URL::Redacted() const {
  if (!user.password_set) return String();
  URL copy = *this;
  copy.user.password = "xxxxx";
  return copy.String();
}

std::string URL::Hostname() const { return std::string(SplitHostPort(host).first); }

std::string URL::Port() const { return std::string(SplitHostPort(host).second); }

// raw_path wins only while it still decodes to path. The literal "*" skips escaping so that it is
// not changed.
std::string URL::EscapedPath() const {
  if (RawEncodes(raw_path, path, Mode::kPath)) return raw_path;
  if (path == "*") return "*";  // the request target "*" stays as it is
  return Escape(path, Mode::kPath);
}

std::string URL::EscapedFragment() const {
  if (RawEncodes(raw_fragment, fragment, Mode::kFragment)) return raw_fragment;
  return Escape(fragment, Mode::kFragment);
}

// An opaque value beginning with "//" is prefixed with the scheme, so it does not read as an
// authority. An empty path becomes "/".
std::string URL::RequestURI() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.rfind("//", 0) == 0) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result.append("?").append(raw_query);
  return result;
}

// Errors are dropped here; the pairs that did parse are still returned.
Values URL::Query() const {
  Values v;
  (void)ParseQueryInto(v, raw_query);
  return v;
}

// The result starts as a copy of ref, so ref's fragment is kept unless the branches below replace
// it.
URL URL::ResolveReference(const URL& ref) const {
  URL url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  // The paths given are escaped already, so setting them cannot fail.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.user.present) {
    // An absolute URI or a network-path reference.
    (void)SetPath(url, ResolvePath(ref.EscapedPath(), ""));
    // An absolute or network-path reference keeps its own authority, and only its dot segments are
    // removed.
    return url;
  }
  if (!ref.opaque.empty()) {
    url.user = {};
    url.host.clear();
    url.path.clear();
    return url;
  }
  // A reference with no path and no query inherits the base query, and also the base fragment when
  // it has none of its own.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    if (ref.fragment.empty()) {
      url.fragment = fragment;
      url.raw_fragment = raw_fragment;
    }
  }
  // Against an opaque base, a path-less reference keeps that opaque part and drops any authority
  // and path.
  if (ref.path.empty() && !opaque.empty()) {
    url.opaque = opaque;
    url.user = {};
    url.host.clear();
    url.path.clear();
    return url;
  }
  // An absolute-path or relative-path reference.
  url.host = host;
  url.user = user;
  (void)SetPath(url, ResolvePath(EscapedPath(), ref.EscapedPath()));
  return url;
}

// The fragment starts at the first '#', and parse errors quote only the text before it.
Result<URL> ParseURL(std::string_view raw) {
  const std::size_t hash = raw.find('#');
  const std::string_view u = raw.substr(0, hash);
  URL url;
  if (Error err = Parse(u, url)) return WrapParse(err, u);
  if (hash == std::string_view::npos) return url;
  const std::string_view frag = raw.substr(hash + 1);
  // A '#' with nothing after it leaves fragment empty, so String does not write the '#' back.
  if (frag.empty()) return url;
  if (Error err = SetDecoded(frag, Mode::kFragment, url.fragment, url.raw_fragment)) {
    return WrapParse(err, raw);
  }
  return url;
}

// Unlike URL::Query, any error discards all the pairs, including valid ones.
Result<Values> ParseQuery(std::string_view query) {
  Values m;
  if (Error err = ParseQueryInto(m, query)) return err;
  return m;
}

std::string QueryEscape(std::string_view s) { return Escape(s, Mode::kQueryComponent); }

// Uses segment mode, so '/' is escaped: "a/b" becomes "a%2Fb".
std::string PathEscape(std::string_view s) { return Escape(s, Mode::kPathSegment); }

Result<std::string> QueryUnescape(std::string_view s) { return Unescape(s, Mode::kQueryComponent); }

// Outside query mode '+' stays a literal '+'.
Result<std::string> PathUnescape(std::string_view s) { return Unescape(s, Mode::kPathSegment); }

}  // namespace talvor::base
