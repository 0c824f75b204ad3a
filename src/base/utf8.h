#pragma once

// UTF-8 as Go reads it: an invalid or truncated sequence, a surrogate half or an overlong form
// decodes as one U+FFFD rune of width 1. Offsets are byte offsets.

#include <cstddef>
#include <string>
#include <string_view>

namespace talvor::base {

using Rune = char32_t;

inline constexpr Rune kRuneError = 0xFFFD;
inline constexpr Rune kMaxRune = 0x10FFFF;
// Bytes below this are runes of their own; from it up they start or continue a sequence.
inline constexpr unsigned char kRuneSelf = 0x80;

struct Decoded {
  Rune rune;
  std::size_t width;  // bytes consumed; 0 only for empty input
};

// Decodes the first rune of s (utf8.DecodeRuneInString). Empty input gives {kRuneError, 0}.
Decoded DecodeRune(std::string_view s);

// Decodes the last rune of s (utf8.DecodeLastRuneInString).
Decoded DecodeLastRune(std::string_view s);

// Appends the UTF-8 encoding of r; invalid runes (surrogates, > U+10FFFF) append U+FFFD.
void AppendRune(std::string& out, Rune r);
std::string EncodeRune(Rune r);

// Number of bytes AppendRune writes for r.
std::size_t RuneLen(Rune r);

bool ValidUTF8(std::string_view s);
bool ValidRune(Rune r);

// Number of runes (utf8.RuneCountInString).
std::size_t RuneCount(std::string_view s);

// s with every invalid byte replaced by U+FFFD (strings.ToValidUTF8 replaces runs; this replaces
// each byte, as a range loop over the string sees them).
std::string ReplaceInvalidUTF8(std::string_view s);

// Iterates the runes of a string with their byte offsets, as Go's `for i, r := range s`.
class RuneIterator {
 public:
  explicit RuneIterator(std::string_view s) : s_(s) {}
  // Returns false at the end; otherwise sets offset, rune and width of the next rune.
  bool Next(std::size_t& offset, Rune& rune, std::size_t& width) {
    if (pos_ >= s_.size()) return false;
    Decoded d = DecodeRune(s_.substr(pos_));
    offset = pos_;
    rune = d.rune;
    width = d.width;
    pos_ += d.width;
    return true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace talvor::base
