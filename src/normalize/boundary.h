#pragma once

// Chunk-boundary hints: the white space where two transcription windows were joined becomes a
// sentence break (". "), an Arabic comma ("، ") or one space, judged from the words around it.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "normalize/words.h"

namespace talvor::normalize {

// Words after which a sentence does not end, and words that typically open one. es, fr, pt,
// de and ar have their own sets; every other key uses the English ones.
const WordSet& ConjunctionWords(std::string_view key);
const WordSet& SentenceStarterWords(std::string_view key);

// "", en, es, fr, it, pt and de need a Latin letter in the text, ar an Arabic one; other
// languages get no hints.
bool SupportsBoundaryHints(std::string_view text, std::string_view key);

// Offsets inside the text (0 < o < length), ascending, without repeats.
std::vector<std::size_t> SanitizeBoundaryOffsets(std::span<const std::size_t> offsets,
                                                 std::size_t text_len);

// The white space around an offset: it runs from left + 1 up to right, where left is the last
// byte of the last non-space rune before the offset (-1 when there is none) and right the first
// byte of the first non-space rune at or after it (the text's length when there is none).
struct TrimWindow {
  std::ptrdiff_t left;
  std::size_t right;
};
TrimWindow BoundaryTrimWindow(std::string_view text, std::size_t offset);

// The separator for a join whose window is w, between words[left] and words[right].
std::string_view BoundarySeparator(std::string_view text, std::span<const WordSpan> words,
                                   std::size_t left, std::size_t right, TrimWindow w,
                                   std::string_view key);

// offsets: byte offsets of the first character after each join (the chunk stitcher's).
std::string ApplyBoundaryHints(std::string text, std::string_view key,
                               std::span<const std::size_t> offsets);

}  // namespace talvor::normalize
