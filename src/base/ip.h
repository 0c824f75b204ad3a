#pragma once

// IP addresses as Go reads and writes them: net.ParseIP / net.IP and, for addresses with a zone
// or when the parse error matters, netip.ParseAddr / netip.Addr. No name is ever looked up.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace talvor::base {

// net.IP in its 16-byte form; an IPv4 address is held IPv4-mapped (::ffff:a.b.c.d).
struct IP {
  std::array<std::uint8_t, 16> bytes{};

  static IP V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

  // The four bytes when this is an IPv4 (IPv4-mapped) address.
  std::optional<std::array<std::uint8_t, 4>> To4() const;

  // 127.0.0.0/8 (also IPv4-mapped) or ::1.
  bool IsLoopback() const;
  // 0.0.0.0 (also IPv4-mapped) or ::.
  bool IsUnspecified() const;

  // Dotted quad for IPv4 and IPv4-mapped addresses; otherwise RFC 5952 form: lower-case hex,
  // the first longest run of two or more zero groups as "::".
  std::string String() const;

  friend bool operator==(const IP&, const IP&) = default;
};

// net.ParseIP: dotted-decimal IPv4 ("192.0.2.1") or IPv6 ("2001:db8::1", "::ffff:192.0.2.1").
// Refused: leading zeros in IPv4 fields ("127.000.0.1"), zones ("fe80::1%en0"), brackets,
// ports, white space, host names.
std::optional<IP> ParseIP(std::string_view s);

// netip.Addr: an IPv4 or IPv6 address, the latter with an optional zone.
struct Addr {
  IP ip;
  bool is4 = false;  // parsed from the dotted-decimal form
  std::string zone;

  bool Is4() const { return is4; }
  bool Is6() const { return !is4; }
  bool Is4In6() const { return !is4 && ip.To4().has_value(); }

  // netip's form: "192.0.2.1", "::ffff:192.0.2.1", "fe80::1%en0".
  std::string String() const;

  friend bool operator==(const Addr&, const Addr&) = default;
};

// netip.ParseAddr with its error texts, e.g.
//   ParseAddr("1.2.3"): IPv4 address too short
//   ParseAddr("1::2::3"): multiple :: in address (at ":3")
Result<Addr> ParseAddr(std::string_view s);

}  // namespace talvor::base
