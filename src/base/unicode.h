#pragma once

// Character classes and simple case mappings as Go's unicode package defines them, on ICU's
// character properties. ASCII is answered inline from a table: these run once per rune.

#include <array>
#include <cstdint>

#include "base/utf8.h"

namespace talvor::base {

namespace detail {

enum AsciiClass : std::uint16_t {
  kAsciiLetter = 1 << 0,
  kAsciiDigit = 1 << 1,
  kAsciiUpper = 1 << 2,
  kAsciiLower = 1 << 3,
  kAsciiSpace = 1 << 4,
  kAsciiPunct = 1 << 5,
  kAsciiSymbol = 1 << 6,
  kAsciiControl = 1 << 7,
  kAsciiPrint = 1 << 8,
};

constexpr std::array<std::uint16_t, 128> MakeAsciiClasses() {
  std::array<std::uint16_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    std::uint16_t v = 0;
    if (c >= 'A' && c <= 'Z') v |= kAsciiLetter | kAsciiUpper;
    if (c >= 'a' && c <= 'z') v |= kAsciiLetter | kAsciiLower;
    if (c >= '0' && c <= '9') v |= kAsciiDigit;
    if ((c >= '\t' && c <= '\r') || c == ' ') v |= kAsciiSpace;
    if (c < 0x20 || c == 0x7F) v |= kAsciiControl;
    if (c >= 0x20 && c < 0x7F) v |= kAsciiPrint;
    t[static_cast<std::size_t>(c)] = v;
  }
  // Unicode gives these ASCII characters category S (Sc, Sm, Sk); the other visible
  // non-alphanumerics are P.
  for (char c : {'$', '+', '<', '=', '>', '^', '`', '|', '~'}) {
    t[static_cast<std::size_t>(c)] |= kAsciiSymbol;
  }
  for (char c : {'!', '"', '#', '%', '&', '\'', '(', ')', '*', ',', '-', '.', '/', ':', ';', '?',
                 '@', '[', '\\', ']', '_', '{', '}'}) {
    t[static_cast<std::size_t>(c)] |= kAsciiPunct;
  }
  return t;
}

inline constexpr std::array<std::uint16_t, 128> kAsciiClasses = MakeAsciiClasses();

inline bool AsciiIs(Rune r, std::uint16_t mask) { return (kAsciiClasses[r] & mask) != 0; }

bool IsLetterSlow(Rune r);
bool IsDigitSlow(Rune r);
bool IsNumberSlow(Rune r);
bool IsSpaceSlow(Rune r);
bool IsPunctSlow(Rune r);
bool IsSymbolSlow(Rune r);
bool IsMarkSlow(Rune r);
bool IsUpperSlow(Rune r);
bool IsLowerSlow(Rune r);
bool IsTitleSlow(Rune r);
bool IsGraphicSlow(Rune r);
bool IsPrintSlow(Rune r);
Rune ToLowerSlow(Rune r);
Rune ToUpperSlow(Rune r);
Rune ToTitleSlow(Rune r);
Rune SimpleFoldSlow(Rune r);
Rune FoldRuneSlow(Rune r);
bool IsLatinScriptSlow(Rune r);
bool IsArabicScriptSlow(Rune r);

}  // namespace detail

// Category L.
inline bool IsLetter(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiLetter) : detail::IsLetterSlow(r);
}

// Category Nd.
inline bool IsDigit(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiDigit) : detail::IsDigitSlow(r);
}

// Category N (Nd, Nl, No).
inline bool IsNumber(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiDigit) : detail::IsNumberSlow(r);
}

// Go's white space: '\t' '\n' '\v' '\f' '\r' ' ' U+0085 U+00A0 and the other White_Space
// characters (U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). U+200B and U+FEFF
// are not space.
inline bool IsSpace(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiSpace) : detail::IsSpaceSlow(r);
}

// Category P.
inline bool IsPunct(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiPunct) : detail::IsPunctSlow(r);
}

// Category S.
inline bool IsSymbol(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiSymbol) : detail::IsSymbolSlow(r);
}

// Category M.
inline bool IsMark(Rune r) { return r >= 0x80 && detail::IsMarkSlow(r); }

// C0 controls, DEL and the C1 controls U+0080-U+009F (Go counts no other rune as control).
inline bool IsControl(Rune r) { return r < 0x20 || (r >= 0x7F && r <= 0x9F); }

// Category Lu.
inline bool IsUpper(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiUpper) : detail::IsUpperSlow(r);
}

// Category Ll.
inline bool IsLower(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiLower) : detail::IsLowerSlow(r);
}

// Category Lt.
inline bool IsTitle(Rune r) { return r >= 0x80 && detail::IsTitleSlow(r); }

// Categories L, M, N, P, S and Zs.
inline bool IsGraphic(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiPrint) : detail::IsGraphicSlow(r);
}

// Categories L, M, N, P, S and the ASCII space (so not U+00A0 nor U+3000). strconv.IsPrint is
// the same set.
inline bool IsPrint(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiPrint) : detail::IsPrintSlow(r);
}

// Simple (one-to-one) case mappings; runes without a mapping map to themselves.
inline Rune ToLowerRune(Rune r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
  return detail::ToLowerSlow(r);
}

inline Rune ToUpperRune(Rune r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - ('a' - 'A') : r;
  return detail::ToUpperSlow(r);
}

inline Rune ToTitleRune(Rune r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - ('a' - 'A') : r;
  return detail::ToTitleSlow(r);
}

// The next rune after r in r's simple case-folding orbit, in ascending order and wrapping
// around: SimpleFold('A') = 'a', SimpleFold('a') = 'A', SimpleFold('K') = 'k',
// SimpleFold('k') = U+212A (Kelvin), SimpleFold(U+212A) = 'K'. A rune without case folds to
// itself; so does an invalid rune.
inline Rune SimpleFold(Rune r) {
  if (r < 0x80) {
    if (r == 'k') return 0x212A;
    if (r == 's') return 0x17F;
    if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
    if (r >= 'a' && r <= 'z') return r - ('a' - 'A');
    return r;
  }
  return detail::SimpleFoldSlow(r);
}

// The rune's simple case folding (its SimpleFold orbit's common fold). Two runes are equal under
// EqualFold exactly when their folds are equal, so folded runes make case-blind keys and hashes.
inline Rune FoldRune(Rune r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
  return detail::FoldRuneSlow(r);
}

// Membership in a script (the Script property, as Go's unicode.Latin and unicode.Arabic tables).
inline bool IsLatinScript(Rune r) {
  return r < 0x80 ? detail::AsciiIs(r, detail::kAsciiLetter) : detail::IsLatinScriptSlow(r);
}
inline bool IsArabicScript(Rune r) { return r >= 0x80 && detail::IsArabicScriptSlow(r); }

}  // namespace talvor::base
