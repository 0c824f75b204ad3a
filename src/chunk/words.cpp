/*
 * Reduces a word to the form compared when overlaps are searched.
 */
#include "chunk/words.h"

#include "base/strings.h"
#include "base/unicode.h"

namespace talvor::chunk {

bool IsTrimRune(base::Rune r) { return base::IsPunct(r) || base::IsSymbol(r); }

std::string NormalizeWord(std::string_view word) {
  // Trimming comes before lower-casing, so "(Right!)" gives "right"; a word made only of trimmed
  // runes gives "".
  return base::ToLower(base::TrimFunc(word, IsTrimRune));
}

std::vector<std::string> NormalizeWords(std::span<const std::string_view> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::string_view w : words) out.push_back(NormalizeWord(w));
  return out;
}

}  // namespace talvor::chunk
