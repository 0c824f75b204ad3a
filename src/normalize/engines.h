#pragma once

// The language engines: the steps a language runs between the two passes of shared steps.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "normalize/normalize.h"
#include "normalize/words.h"

namespace talvor::normalize {

// A language's filler words: single words, and phrases of lower-case words.
class LanguageProfile {
 public:
  LanguageProfile(std::initializer_list<std::string_view> singles,
                  std::initializer_list<std::initializer_list<std::string_view>> phrases);

  // Which words of text are fillers (a phrase marks all its words, overlaps included).
  std::vector<bool> MarkFillers(std::span<const WordSpan> words) const;

 private:
  WordSet vocabulary_;               // every single and phrase word
  std::vector<bool> single_;         // per vocabulary entry
  std::vector<std::vector<int>> phrases_;  // vocabulary entries
};

const LanguageProfile& EnglishProfile();
const LanguageProfile& SpanishProfile();
const LanguageProfile& FrenchProfile();
const LanguageProfile& PortugueseProfile();
const LanguageProfile& GermanProfile();
const LanguageProfile& ArabicProfile();

const WordSet& ArabicPauseMarkers();

// The marked words removed (the text between words stays), then CleanAfterTokenRemoval; text
// unchanged when the marks do not match the words one to one or none is set. Only the words'
// offsets are read, so text may be moved in from the string the words were taken from.
std::string RemoveMarkedTokens(std::string text, std::span<const WordSpan> words,
                               const std::vector<bool>& marks);

std::string RemoveFillerWords(std::string text, const LanguageProfile& profile);

// ¿ or ¡ in front of a whole text that is a question or exclamation opened by a known word.
std::string AddSpanishOpeningMarks(std::string text);

// Arabic.
std::string RemoveStandalonePauseMarkers(std::string text, const WordSet& pause_words);
std::string CollapseArabicRepeatedShortPhrase(std::string text);
std::string SafeNormalizeArabicOrthography(std::string text);
std::string JoinArabicSingleLetterPrefixes(std::string text);
std::string InsertArabicClausePunctuation(std::string text);
std::string NormalizeArabicScriptPunctuation(std::string text);

// en, es, fr, pt, de and ar.
std::map<std::string, Engine> DefaultEngines();

}  // namespace talvor::normalize
