/*
 * Supplies the slow classifiers behind the header's fast paths and builds the table of class bits
 * those paths read for runes below U+0800. It also finds the rune next to a byte offset by
 * decoding backward or forward from it.
 */
#include "normalize/chars.h"

namespace talvor::normalize {

namespace detail {

bool IsLetterOrDigitSlow(Rune r) { return base::IsLetter(r) || base::IsDigit(r); }
bool IsLatinLetterSlow(Rune r) { return base::IsLetter(r) && base::IsLatinScript(r); }
bool IsArabicLetterSlow(Rune r) { return base::IsLetter(r) && base::IsArabicScript(r); }

// One byte of flags per rune, each bit set from a base call; a rune whose FoldRune or ToLowerRune
// result is itself gets the matching bit, so the header can skip that call.
std::array<std::uint8_t, kTableRunes> BuildClassTable() {
  std::array<std::uint8_t, kTableRunes> t{};
  for (Rune r = 0; r < kTableRunes; ++r) {
    std::uint8_t v = 0;
    if (base::IsLetter(r)) v |= kLetter;
    if (base::IsDigit(r)) v |= kDigit;
    if (IsLatinLetterSlow(r)) v |= kLatin;
    if (IsArabicLetterSlow(r)) v |= kArabic;
    if (base::FoldRune(r) == r) v |= kFoldsToItself;
    if (base::ToLowerRune(r) == r) v |= kLowersToItself;
    t[r] = v;
  }
  return t;
}

}  // namespace detail

std::optional<Rune> PreviousRune(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset > text.size()) return std::nullopt;
  const base::Decoded d = base::DecodeLastRune(text.substr(0, offset));
  // A one-byte U+FFFD marks an invalid byte; an encoded U+FFFD is three bytes and is still
  // returned.
  if (d.rune == base::kRuneError && d.width == 1) return std::nullopt;
  return d.rune;
}

std::optional<Rune> PreviousNonSpaceRune(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  while (offset > 0) {
    const base::Decoded d = base::DecodeLastRune(text.substr(0, offset));
    if (!base::IsSpace(d.rune)) return d.rune;
    offset -= d.width;
  }
  return std::nullopt;
}

std::optional<Rune> NextNonSpaceRune(std::string_view text, std::size_t offset) {
  while (offset < text.size()) {
    const base::Decoded d = base::DecodeRune(text.substr(offset));
    if (!base::IsSpace(d.rune)) return d.rune;
    offset += d.width;
  }
  return std::nullopt;
}

}  // namespace talvor::normalize
