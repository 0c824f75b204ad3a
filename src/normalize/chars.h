#pragma once

// Character classes every normalisation step shares, and the runes around a byte offset.

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/unicode.h"
#include "base/utf8.h"

namespace talvor::normalize {

using base::Rune;

inline constexpr Rune kRightSingleQuote = 0x2019;  // ’
inline constexpr Rune kArabicComma = 0x060C;       // ،
inline constexpr Rune kArabicSemicolon = 0x061B;   // ؛
inline constexpr Rune kArabicQuestionMark = 0x061F;  // ؟

// The rune at byte offset i of s (i < s.size()), reading ASCII without a call.
inline base::Decoded DecodeAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  return base::DecodeRune(s.substr(i));
}

inline bool IsLetterOrDigit(Rune r) { return base::IsLetter(r) || base::IsDigit(r); }

// Word characters: letters, digits, ' and ’. Combining marks are not, so a vowelled Arabic word
// reads as several words.
inline bool IsWordRune(Rune r) { return IsLetterOrDigit(r) || r == '\'' || r == kRightSingleQuote; }

// Token characters of the repetition steps: letters, digits and ' (not ’).
inline bool IsTokenRune(Rune r) { return IsLetterOrDigit(r) || r == '\''; }

// ! . ? and ؟
inline bool IsSentencePunct(Rune r) {
  return r == '!' || r == '.' || r == '?' || r == kArabicQuestionMark;
}

inline bool IsLatinLetter(Rune r) { return base::IsLetter(r) && base::IsLatinScript(r); }
inline bool IsArabicLetter(Rune r) { return base::IsLetter(r) && base::IsArabicScript(r); }

// The rune that ends just before offset; none at offset 0 or where the bytes there are not valid
// UTF-8.
std::optional<Rune> PreviousRune(std::string_view text, std::size_t offset);

// The nearest rune before offset that is not a space (an invalid byte reads as U+FFFD).
std::optional<Rune> PreviousNonSpaceRune(std::string_view text, std::size_t offset);

// The nearest rune at or after offset that is not a space (an invalid byte reads as U+FFFD).
std::optional<Rune> NextNonSpaceRune(std::string_view text, std::size_t offset);

}  // namespace talvor::normalize
