/*
 * Builds the quoted text that JSON error messages embed, following Go's strconv.Quote. Quote walks
 * the input rune by rune and keeps printable runes as they are. Invalid bytes, control characters
 * and other non-printable runes become escapes. QuoteChar reuses Quote on a single byte and swaps
 * the double quotes for single ones.
 */
#include "base/json_quote.h"

#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/utf8.h"

namespace talvor::base::json::detail {
namespace {

// Go's short escapes and their letters.
constexpr std::string_view kControls = "\a\b\f\n\r\t\v";
// Index k of kControls pairs with index k of kLetters, so the letter for a control byte is found
// by its position.
constexpr std::string_view kLetters = "abfnrtv";

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool IsPrint(Rune r) {
  // In ASCII, only 0x20 to 0x7e are printable, so the space is kept and DEL is escaped.
  if (r < 0x80) return r >= 0x20 && r < 0x7f;
  constexpr std::uint32_t kPrintable =
      U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & kPrintable) != 0;
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  RuneIterator it(s);
  std::size_t offset = 0;
  std::size_t width = 0;
  Rune r = 0;
  while (it.Next(offset, r, width)) {
    // Width 1 together with the error rune marks a byte that is not valid UTF-8; it is escaped as
    // its raw byte value, not as U+FFFD.
    if (r == kRuneError && width == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[offset]));
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (IsPrint(r)) {
      out.append(s.substr(offset, width));
      continue;
    }
    // The lookup runs only for ASCII runes, because narrowing a larger rune to char could match a
    // control byte by accident.
    std::size_t k = r < 0x80 ? kControls.find(static_cast<char>(r)) : std::string_view::npos;
    if (k != std::string_view::npos) {
      out += '\\';
      out += kLetters[k];
    } else if (r < 0x20 || r == 0x7f) {
      out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(r));
    } else if (r < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(r));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(r));
    }
  }
  out += '"';
  return out;
}

// Inside single quotes, a single quote needs escaping and a double quote does not, the reverse of
// Quote's rules.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') return R"('\'')";
  if (c == '"') return R"('"')";
  // The byte value is encoded as a code point, so 0xff quotes as 'ÿ'. Replacing the first and last
  // characters turns Quote's double quotes into single ones.
  std::string s = Quote(EncodeRune(c));
  s.front() = '\'';
  s.back() = '\'';
  return s;
}

}  // namespace talvor::base::json::detail
