#pragma once

// The word form used to find the text that two overlapping windows both transcribed.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace talvor::chunk {

// Unicode punctuation or symbol: stripped from both ends of a word before comparing.
bool IsTrimRune(base::Rune r);

// The word without leading and trailing punctuation and symbols, lower-cased. Empty for a word
// made only of such characters (a lone dash, say): such words take no part in the comparison.
std::string NormalizeWord(std::string_view word);

// NormalizeWord of each word, in place: the entries of words that normalise to nothing are empty
// and take no part in the comparison.
std::vector<std::string> NormalizeWords(std::span<const std::string_view> words);

}  // namespace talvor::chunk
