/*
 * Formats text for time error messages and reads leading decimal integers. QuoteTimeText
 * hex-escapes every byte of control characters and non-ASCII runes and backslash-escapes only '"'
 * and '\\'. LeadingInt consumes digits, with its value capped at 2^63.
 */
#include "base/time_text.h"

#include "base/utf8.h"

namespace talvor::base::time_internal {

std::string QuoteTimeText(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || c < ' ') {
      // A valid multi-byte rune is escaped byte by byte; an invalid byte is one U+FFFD of width 1.
      const std::size_t width = c < 0x80 ? 1 : DecodeRune(s.substr(i)).width;
      for (std::size_t j = 0; j < width; ++j) {
        const unsigned char b = static_cast<unsigned char>(s[i + j]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      i += width;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
    ++i;
  }
  out += '"';
  return out;
}

bool LeadingInt(std::string_view& s, uint64_t& x) {
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  x = 0;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') break;
    // This check comes before the multiply, so x * 10 + 9 stays below 2^64. x may still end at
    // exactly 2^63, so "9223372036854775808" is accepted.
    if (x > kLimit / 10) return false;
    x = x * 10 + static_cast<uint64_t>(c - '0');
    if (x > kLimit) return false;
  }
  // Reached only on success, so a failed call leaves s unchanged; input with no digits gives x = 0
  // and true.
  s.remove_prefix(i);
  return true;
}

}  // namespace talvor::base::time_internal
