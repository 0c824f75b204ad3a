#pragma once

// The shared steps of the normaliser, in the order the registry runs them (the three
// repetition steps, 7 to 9, are in repetition.h).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "normalize/normalize.h"

namespace talvor::normalize {

// 1. Runs of white space become one space; leading and trailing white space goes.
std::string NormalizeInternalWhitespace(std::string text);

// 2. A space between a lower-case letter and the upper-case letter right after it.
std::string SplitLowerUpperBoundaries(std::string text);

// 3. A word, or two adjacent words read together, whose lower-cased text is a key of the table
// becomes the key's replacement.
struct ProtectedTerm {
  std::string_view key;  // lower case
  std::string_view replacement;
};
std::span<const ProtectedTerm> ProtectedTerms();
std::string NormalizeProtectedTerms(std::string text, std::span<const ProtectedTerm> table);

// 4. Runs of ! , : ; ? ؟ leave one; runs of full stops leave at most three.
std::string NormalizeRepeatedPunctuation(std::string text);

// 5. One space after ! , . : ; ? ، ؛ ؟ between two letters or digits, except in numbers
// (1,000 10:30 3.14) and between capitals after a full stop (U.S.A).
std::string NormalizePostPunctuationSpacing(std::string text);

// 6. A word equal to the one before it (ignoring case) goes, with what lies between them.
std::string CollapseAdjacentDuplicateWords(std::string text);

// 10. "okay let's start" -> "okay, let's start" for ok, okay, well, now and bueno.
std::string PunctuateLeadingDiscourseMarker(std::string text);

// 11. A full stop after a final letter or digit of a Latin-script text of three words or more.
std::string EnsureTerminalSentencePunctuation(std::string text);

// 12. Upper-cases the first letter of the text and of each sentence.
std::string CapitalizeSentenceStarts(std::string text);

// The twelve shared steps in registry order.
std::vector<StepPtr> SharedSteps();

}  // namespace talvor::normalize
