#pragma once

// Character classes every normalisation step shares, and the runes around a byte offset.

#include <array>
#include <cstddef>
#include <cstdint>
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

// The rune at byte offset i of s (i < s.size()), reading ASCII and two-byte runes (Latin,
// Greek, Cyrillic, Hebrew, Arabic) without a call.
inline base::Decoded DecodeAt(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + 1]);
    if ((c & 0xC0) == 0x80) return {static_cast<Rune>((b & 0x1F) << 6 | (c & 0x3F)), 2};
  }
  return base::DecodeRune(s.substr(i));
}

namespace detail {

// Classes of the runes below U+0800 (Latin, Greek, Cyrillic, Hebrew, Arabic), looked up once:
// every step classifies every rune of the text.
enum : std::uint8_t {
  kLetter = 1 << 0,
  kDigit = 1 << 1,
  kLatin = 1 << 2,
  kArabic = 1 << 3,
  kFoldsToItself = 1 << 4,
  kLowersToItself = 1 << 5,
};
inline constexpr Rune kTableRunes = 0x800;
std::array<std::uint8_t, kTableRunes> BuildClassTable();
inline const std::array<std::uint8_t, kTableRunes>& ClassTable() {
  static const std::array<std::uint8_t, kTableRunes> table = BuildClassTable();
  return table;
}

inline bool Is(Rune r, std::uint8_t mask, bool (*slow)(Rune)) {
  if (r < kTableRunes) return (ClassTable()[r] & mask) != 0;
  return slow(r);
}
bool IsLetterOrDigitSlow(Rune r);
bool IsLatinLetterSlow(Rune r);
bool IsArabicLetterSlow(Rune r);

}  // namespace detail

inline bool IsLetterOrDigit(Rune r) {
  if (r < 0x80) return base::IsLetter(r) || base::IsDigit(r);
  return detail::Is(r, detail::kLetter | detail::kDigit, detail::IsLetterOrDigitSlow);
}

// Word characters: letters, digits, ' and ’. Combining marks are not, so a vowelled Arabic word
// reads as several words.
inline bool IsWordRune(Rune r) { return IsLetterOrDigit(r) || r == '\'' || r == kRightSingleQuote; }

// Token characters of the repetition steps: letters, digits and ' (not ’).
inline bool IsTokenRune(Rune r) { return IsLetterOrDigit(r) || r == '\''; }

// ! . ? and ؟
inline bool IsSentencePunct(Rune r) {
  return r == '!' || r == '.' || r == '?' || r == kArabicQuestionMark;
}

// , ; : and the Arabic comma ، and semicolon ؛
inline bool IsClausePunct(Rune r) {
  return r == ',' || r == ';' || r == ':' || r == kArabicComma || r == kArabicSemicolon;
}

inline bool IsLatinLetter(Rune r) {
  return detail::Is(r, detail::kLatin, detail::IsLatinLetterSlow);
}
inline bool IsArabicLetter(Rune r) {
  return detail::Is(r, detail::kArabic, detail::IsArabicLetterSlow);
}

// base::ToLowerRune, without asking ICU for the many runes that have no case.
inline Rune ToLowerRune(Rune r) {
  if (r >= 0x80 && r < detail::kTableRunes && (detail::ClassTable()[r] & detail::kLowersToItself)) {
    return r;
  }
  return base::ToLowerRune(r);
}

// base::FoldRune, without asking ICU for the many runes that have no case.
inline Rune FoldRune(Rune r) {
  if (r >= 0x80 && r < detail::kTableRunes && (detail::ClassTable()[r] & detail::kFoldsToItself)) {
    return r;
  }
  return base::FoldRune(r);
}

// The rune that ends just before offset; none at offset 0 or where the bytes there are not valid
// UTF-8.
std::optional<Rune> PreviousRune(std::string_view text, std::size_t offset);

// The nearest rune before offset that is not a space (an invalid byte reads as U+FFFD).
std::optional<Rune> PreviousNonSpaceRune(std::string_view text, std::size_t offset);

// The nearest rune at or after offset that is not a space (an invalid byte reads as U+FFFD).
std::optional<Rune> NextNonSpaceRune(std::string_view text, std::size_t offset);

}  // namespace talvor::normalize
