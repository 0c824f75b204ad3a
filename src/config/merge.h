#pragma once

// The vocabulary and replacements a dictation uses: the enabled rule packages merged with the
// user's global lists, the global lists winning over the packages and a later package over an
// earlier one.

#include <string>
#include <vector>

#include "config/settings.h"
#include "mode/mode.h"

namespace talvor::config {

// With no package, NormalizedVocabulary of the global list (the first spelling wins);
// otherwise the enabled packages' vocabularies and then the global list, last spelling wins.
std::vector<std::string> EffectiveVocabularyFromPackages(const std::vector<RulePackage>& packages,
                                                         const std::vector<std::string>& global);

// "Talvor" first, then each trimmed entry once, at the place and in the spelling of its last
// case-insensitive occurrence.
std::vector<std::string> NormalizedVocabularyLastWins(const std::vector<std::string>& words);

// The enabled packages' active replacements and then the global active ones, one per `from`.
std::vector<mode::Replacement> EffectiveReplacementsFromPackages(
    const std::vector<RulePackage>& packages, const std::vector<mode::Replacement>& global);

// For each trimmed, lower-cased `from` only the last entry survives; blank ones are dropped.
// Kept entries are unchanged and in list order.
std::vector<mode::Replacement> DedupeReplacementConflicts(
    const std::vector<mode::Replacement>& replacements);

}  // namespace talvor::config
