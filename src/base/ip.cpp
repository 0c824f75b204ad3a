/*
 * Parses IPv4 and IPv6 address text into a 16-byte form and writes it back as text. ParseAddr
 * picks a parser by the first '.', ':' or '%' it meets. ParseIPv6 hands a trailing dotted quad to
 * ParseIPv4Fields. Both parsers report through ParseAddrError, so each failure reads
 * ParseAddr("<in>"): <msg>. ParseIPv4 stores its result IPv4-mapped through IP::V4, the form that
 * To4, IsLoopback, IsUnspecified and both String methods test for. ParseIP is ParseAddr with zoned
 * results dropped.
 */
#include "base/ip.h"

#include <fmt/format.h>

#include "base/quote.h"

namespace talvor::base {
namespace {

// netip's parseAddrError: ParseAddr("<in>"): <msg>[ (at "<at>")].
Error ParseAddrError(std::string_view in, std::string_view msg, std::string_view at = {}) {
  // The message always quotes the whole input, and at, when given, is the text still unparsed
  // where the error was found.
  std::string text = "ParseAddr(" + Quote(in) + "): ";
  text.append(msg);
  if (!at.empty()) text.append(" (at ").append(Quote(at)).append(")");
  return Error::New(std::move(text));
}

// Parses in[off:end] as a dotted quad into fields[0..3].
Error ParseIPv4Fields(std::string_view in, std::size_t off, std::size_t end, std::uint8_t* fields) {
  // in stays whole so errors can quote it, while s is the slice being scanned; fields needs room
  // for four bytes.
  const std::string_view s = in.substr(off, end - off);
  int val = 0;
  int pos = 0;
  int dig_len = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      // A digit after a lone 0 is refused, so "01" fails while "0" and "10" pass: val is 0 with
      // one digit only when that digit was 0.
      if (dig_len == 1 && val == 0)
        return ParseAddrError(in, "IPv4 field has octet with leading zero");
      val = val * 10 + (c - '0');
      ++dig_len;
      // The check runs after every digit, so "256" fails on its third digit and val never passes
      // 2559.
      if (val > 255) return ParseAddrError(in, "IPv4 field has value >255");
    } else if (c == '.') {
      // Refuses a dot at the start, at the end or right after another dot; the error quotes s from
      // this dot, e.g. "1..3.4" gives (at ".3.4").
      if (i == 0 || i == s.size() - 1 || s[i - 1] == '.') {
        return ParseAddrError(in, "IPv4 field must have at least one digit", s.substr(i));
      }
      // A fourth dot would begin a fifth field.
      if (pos == 3) return ParseAddrError(in, "IPv4 address too long");
      fields[pos++] = static_cast<std::uint8_t>(val);
      val = 0;
      dig_len = 0;
    } else {
      return ParseAddrError(in, "unexpected character", s.substr(i));
    }
  }
  // The last field has no dot after it, so it is stored here once three dots have been seen.
  if (pos < 3) return ParseAddrError(in, "IPv4 address too short");
  fields[3] = static_cast<std::uint8_t>(val);
  return {};
}

Result<Addr> ParseIPv4(std::string_view s) {
  std::uint8_t f[4] = {};
  if (Error err = ParseIPv4Fields(s, 0, s.size(), f)) return err;
  Addr a;
  a.ip = IP::V4(f[0], f[1], f[2], f[3]);
  a.is4 = true;
  return a;
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Addr> ParseIPv6(std::string_view in) {
  std::string_view s = in;
  // The zone is split off first.
  std::string_view zone;
  if (const std::size_t pct = s.find('%'); pct != std::string_view::npos) {
    zone = s.substr(pct + 1);
    s = s.substr(0, pct);
    // "fe80::1%" fails here: a '%' must be followed by at least one character.
    if (zone.empty()) return ParseAddrError(in, "zone must be a non-empty string");
  }

  Addr out;
  auto& ip = out.ip.bytes;
  // Stays -1 when there is no "::"; otherwise it is the byte index where the expanded zeros go.
  int ellipsis = -1;  // byte position of "::" in ip
  // A leading "::" is taken before the loop because the loop expects a digit first; "::" alone
  // leaves all 16 bytes zero.
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    s.remove_prefix(2);
    if (s.empty()) {
      out.zone = std::string(zone);
      return out;
    }
  }

  int i = 0;
  while (i < 16) {
    std::size_t off = 0;
    std::uint32_t acc = 0;
    for (; off < s.size(); ++off) {
      const int v = HexVal(s[off]);
      if (v < 0) break;
      acc = (acc << 4) + static_cast<std::uint32_t>(v);
      // off passes 3 on the fifth digit, so "12345::" fails with s still holding the whole group.
      if (off > 3) return ParseAddrError(in, "each group must have 4 or less digits", s);
      if (acc > 0xFFFF) return ParseAddrError(in, "IPv6 field has value >=2^16", s);
    }
    if (off == 0) {
      return ParseAddrError(in, "each colon-separated field must have at least one digit", s);
    }

    // A dot: the trailing embedded IPv4 form.
    if (off < s.size() && s[off] == '.') {
      // Without "::" the dotted quad must start at byte 12, after six groups; with "::" any start
      // that leaves four bytes is accepted, which the next check enforces.
      if (ellipsis < 0 && i != 12) {
        return ParseAddrError(
            in, "embedded IPv4 address must replace the final 2 fields of the address", s);
      }
      if (i + 4 > 16) {
        return ParseAddrError(
            in, "too many hex fields to fit an embedded IPv4 at the end of the address", s);
      }
      // The quad is found again inside in so its errors quote the whole input: end is where the
      // zone's '%' was, and s runs from the quad up to that end.
      std::size_t end = in.size();
      if (!zone.empty()) end -= zone.size() + 1;
      if (Error err = ParseIPv4Fields(in, end - s.size(), end, &ip[static_cast<std::size_t>(i)])) {
        return err;
      }
      s = {};
      i += 4;
      break;
    }

    // Each group is stored big-endian, so "fe80" becomes bytes 0xfe, 0x80.
    ip[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(acc >> 8);
    ip[static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(acc);
    i += 2;

    s.remove_prefix(off);
    if (s.empty()) break;
    if (s[0] != ':') return ParseAddrError(in, "unexpected character, want colon", s);
    if (s.size() == 1) return ParseAddrError(in, "colon must be followed by more characters", s);
    s.remove_prefix(1);
    // A second colon marks "::", and ellipsis records the byte index i where the zeros will be
    // inserted.
    if (s[0] == ':') {
      if (ellipsis >= 0) return ParseAddrError(in, "multiple :: in address", s);
      ellipsis = i;
      s.remove_prefix(1);
      if (s.empty()) break;
    }
  }

  // Reached when 16 bytes are filled and text remains, e.g. "1:2:3:4:5:6:7:8:9" stops with s =
  // "9".
  if (!s.empty()) return ParseAddrError(in, "trailing garbage after address", s);

  // For "fe80::1": bytes 0-1 hold fe80, ellipsis is 2, bytes 2-3 hold 0001, i is 4 and n is 12.
  // Bytes 2-3 move to 14-15 and bytes 2..13 are zeroed. The copy runs from high to low so
  // overlapping bytes are read before they are overwritten.
  if (i < 16) {
    if (ellipsis < 0) return ParseAddrError(in, "address string too short");
    const int n = 16 - i;
    for (int j = i - 1; j >= ellipsis; --j)
      ip[static_cast<std::size_t>(j + n)] = ip[static_cast<std::size_t>(j)];
    for (int j = ellipsis; j < ellipsis + n; ++j) ip[static_cast<std::size_t>(j)] = 0;
  } else if (ellipsis >= 0) {
    // E.g. "1:2:3:4:5:6:7:8::": all eight groups are present, so the "::" stands for nothing.
    return ParseAddrError(in, "the :: must expand to at least one field of zeros", s);
  }
  out.zone = std::string(zone);
  return out;
}

void AppendV4(std::string& out, const std::array<std::uint8_t, 4>& b) {
  fmt::format_to(std::back_inserter(out), "{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
}

void AppendV6(std::string& out, const std::array<std::uint8_t, 16>& b) {
  // Joins bytes 2i and 2i+1 into one 16-bit group.
  auto group = [&](int i) {
    return static_cast<unsigned>(b[static_cast<std::size_t>(2 * i)] << 8 |
                                 b[static_cast<std::size_t>(2 * i + 1)]);
  };
  // The first longest run of at least two zero groups becomes "::".
  int zero_start = -1;
  int zero_len = 0;
  for (int i = 0; i < 8; ++i) {
    int j = i;
    while (j < 8 && group(j) == 0) ++j;
    // The strict > keeps the first of equal runs, and a single zero group stays "0". For
    // 1:0:0:2:0:0:0:4 the run at 4 (length 3) beats the one at 1 (length 2).
    if (j - i >= 2 && j - i > zero_len) {
      zero_start = i;
      zero_len = j - i;
    }
  }
  for (int i = 0; i < 8; ++i) {
    if (i == zero_start) {
      out.append("::");
      // After "::" the group that follows the run is printed with no colon before it; a run that
      // reaches group 8 ends the output.
      i += zero_len;
      if (i >= 8) break;
    } else if (i > 0) {
      out.push_back(':');
    }
    fmt::format_to(std::back_inserter(out), "{:x}", group(i));
  }
}

}  // namespace

IP IP::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IP ip;
  // Bytes 0..9 stay zero from the default value, which together with ff ff forms the IPv4-mapped
  // prefix.
  ip.bytes[10] = 0xFF;
  ip.bytes[11] = 0xFF;
  ip.bytes[12] = a;
  ip.bytes[13] = b;
  ip.bytes[14] = c;
  ip.bytes[15] = d;
  return ip;
}

std::optional<std::array<std::uint8_t, 4>> IP::To4() const {
  for (int i = 0; i < 10; ++i) {
    if (bytes[static_cast<std::size_t>(i)] != 0) return std::nullopt;
  }
  if (bytes[10] != 0xFF || bytes[11] != 0xFF) return std::nullopt;
  return std::array<std::uint8_t, 4>{bytes[12], bytes[13], bytes[14], bytes[15]};
}

bool IP::IsLoopback() const {
  if (auto v4 = To4()) return (*v4)[0] == 127;
  IP loopback;
  loopback.bytes[15] = 1;
  return *this == loopback;
}

bool IP::IsUnspecified() const { return *this == IP() || *this == V4(0, 0, 0, 0); }

std::string IP::String() const {
  std::string out;
  if (auto v4 = To4()) {
    AppendV4(out, *v4);
  } else {
    AppendV6(out, bytes);
  }
  return out;
}

std::optional<IP> ParseIP(std::string_view s) {
  Result<Addr> a = ParseAddr(s);
  // A parsed zone makes the result unusable as an IP, so "fe80::1%en0" yields nothing here.
  if (!a.ok() || !a->zone.empty()) return std::nullopt;
  return a->ip;
}

std::string Addr::String() const {
  std::string out;
  if (is4) {
    // is4 is set only by ParseIPv4, which stores mapped bytes, so To4 has a value for such an
    // Addr.
    AppendV4(out, *ip.To4());
    return out;
  }
  // A mapped address read from colon text keeps its "::ffff:" prefix, unlike IP::String.
  if (auto v4 = ip.To4()) {
    out.append("::ffff:");
    AppendV4(out, *v4);
  } else {
    AppendV6(out, ip.bytes);
  }
  if (!zone.empty()) out.append("%").append(zone);
  return out;
}

Result<Addr> ParseAddr(std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '.':
        return ParseIPv4(s);
      case ':':
        return ParseIPv6(s);
      case '%':
        // Looks like a zone without its address.
        return ParseAddrError(s, "missing IPv6 address");
      default:
        break;
    }
  }
  // Text with none of the three characters, including empty text, ends here.
  return ParseAddrError(s, "unable to parse IP");
}

}  // namespace talvor::base
