#pragma once

// The word form used to find the text that two overlapping windows both transcribed.

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace talvor::chunk {

// Unicode punctuation or symbol: stripped from both ends of a word before comparing.
bool IsTrimRune(base::Rune r);

// The word without leading and trailing punctuation and symbols, lower-cased. Empty for a word
// made only of such characters (a lone dash, say): such words take no part in the comparison.
std::string NormalizeWord(std::string_view word);

}  // namespace talvor::chunk
