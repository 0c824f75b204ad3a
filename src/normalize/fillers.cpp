/*
 * Removes filler words for each language and adds Spanish opening question and exclamation marks.
 * A LanguageProfile stores its single fillers and the words of its phrases as one vocabulary;
 * MarkFillers turns each token into a vocabulary index, marks the single fillers, then slides each
 * phrase over the indices. RemoveFillerWords tokenizes the text, asks the profile for marks, and
 * hands them to RemoveMarkedTokens. That function splices out the marked words, runs the shared
 * clean-up, and trims separators a removed first word leaves behind. The profiles are
 * function-local statics, built once on first call.
 */
#include <algorithm>

#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/scratch.h"
#include "normalize/engines.h"
#include "normalize/splice.h"

namespace talvor::normalize {

namespace {

// Lists the singles first, then every word of every phrase in order, so that each of these words
// can be found by IndexOfLower.
std::vector<std::string_view> Vocabulary(
    std::initializer_list<std::string_view> singles,
    std::initializer_list<std::initializer_list<std::string_view>> phrases) {
  std::vector<std::string_view> all(singles);
  for (const auto& p : phrases) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

LanguageProfile::LanguageProfile(
    std::initializer_list<std::string_view> singles,
    std::initializer_list<std::initializer_list<std::string_view>> phrases)
    : vocabulary_(Vocabulary(singles, phrases)), single_(vocabulary_.size(), false) {
  // Only singles get a true flag. A word that appears only inside a phrase, such as "you", is
  // therefore no filler on its own.
  for (std::string_view w : singles) single_[static_cast<std::size_t>(vocabulary_.IndexOfLower(w))] = true;
  for (const auto& p : phrases) {
    std::vector<int> ids;
    // Each phrase becomes a sequence of vocabulary indices, so matching compares integers, not
    // strings.
    for (std::string_view w : p) ids.push_back(vocabulary_.IndexOfLower(w));
    phrases_.push_back(std::move(ids));
  }
}

std::vector<bool> LanguageProfile::MarkFillers(std::span<const WordSpan> words) const {
  std::vector<int> ids(words.size());
  std::vector<bool> marks(words.size(), false);
  for (std::size_t i = 0; i < words.size(); ++i) {
    ids[i] = vocabulary_.IndexOfLower(words[i].text);
    // A negative index means the word is not in the vocabulary.
    if (ids[i] >= 0 && single_[static_cast<std::size_t>(ids[i])]) marks[i] = true;
  }
  for (const std::vector<int>& phrase : phrases_) {
    // An empty phrase, or one longer than the text, cannot match, and skipping it keeps `at +
    // size` within range.
    if (phrase.empty() || phrase.size() > ids.size()) continue;
    for (std::size_t at = 0; at + phrase.size() <= ids.size(); ++at) {
      if (!std::equal(phrase.begin(), phrase.end(), ids.begin() + static_cast<std::ptrdiff_t>(at))) {
        continue;
      }
      std::fill_n(marks.begin() + static_cast<std::ptrdiff_t>(at), phrase.size(), true);
    }
  }
  return marks;
}

const LanguageProfile& EnglishProfile() {
  static const LanguageProfile p({"um", "uh", "erm", "hmm", "mm", "mmm"},
                                 {{"you", "know"}, {"i", "mean"}});
  return p;
}

const LanguageProfile& SpanishProfile() {
  static const LanguageProfile p({"eh", "em", "mmm"}, {{"o", "sea"}});
  return p;
}

const LanguageProfile& FrenchProfile() {
  static const LanguageProfile p({"euh", "hum"}, {{"tu", "sais"}});
  return p;
}

const LanguageProfile& PortugueseProfile() {
  static const LanguageProfile p({"eh", "hum"}, {{"quer", "dizer"}});
  return p;
}

const LanguageProfile& GermanProfile() {
  static const LanguageProfile p({"äh", "hm"}, {{"ich", "meine"}});
  return p;
}

const LanguageProfile& ArabicProfile() {
  static const LanguageProfile p({"ام", "امم", "اممم", "مم", "ممم", "آه"}, {});
  return p;
}

namespace {

// Separators that a removed first word leaves at the start of the text ("um, so" -> ", so").
bool IsLeadingSeparator(Rune r) {
  return r == ',' || r == ';' || r == ':' || r == kArabicComma || r == kArabicSemicolon ||
         base::IsSpace(r);
}

}  // namespace

// Returns the text unchanged when the mark count differs from the word count or no mark is set.
// Otherwise each marked word's bytes are left out, and CleanAfterTokenRemoval tidies what remains,
// so "x um y" becomes "x y".
std::string RemoveMarkedTokens(std::string text, std::span<const WordSpan> words,
                               const std::vector<bool>& marks) {
  if (marks.size() != words.size() ||
      std::find(marks.begin(), marks.end(), true) == marks.end()) {
    return text;
  }
  Splicer sp(text);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!marks[i]) continue;
    sp.Keep(words[i].start);
    sp.Skip(words[i].end);
  }
  std::string out = CleanAfterTokenRemoval(sp.Finish(text));
  // A removed opening word leaves its comma behind; the text then starts at the next word.
  if (marks[0] && words[0].start == 0) {
    const std::string_view rest = base::TrimLeftFunc(out, IsLeadingSeparator);
    if (rest.size() != out.size()) out.erase(0, out.size() - rest.size());
  }
  return out;
}

std::string RemoveFillerWords(std::string text, const LanguageProfile& profile) {
  Scratch<WordSpan> words_scratch;
  TokenizeWordSpans(text, *words_scratch);
  const std::vector<WordSpan>& words = *words_scratch;
  // With no words there is nothing to mark, so the text is returned without calling the profile.
  if (words.empty()) return text;
  const std::vector<bool> marks = profile.MarkFillers(words);
  return RemoveMarkedTokens(std::move(text), words, marks);
}

std::string AddSpanishOpeningMarks(std::string text) {
  static constexpr std::string_view kQuestionOpeners[] = {
      "como ", "cómo ", "cuando ", "cuándo ", "cual ", "cuál ", "donde ",
      "dónde ", "por que ", "por qué ", "que ", "qué ", "quien ", "quién "};
  static constexpr std::string_view kExclamationOpeners[] = {"que ", "qué ", "como ", "cómo "};
  // "por qué " is p, o, r, space, q, u, é, space: eight runes, the most any opener needs.
  constexpr std::size_t kLongestOpener = 8;  // runes, "por qué "

  const std::string_view trimmed = base::TrimSpace(text);
  // The check below reads `text.back()`, so trailing spaces must be gone first; "  dónde estás?  "
  // then ends in "?".
  if (trimmed.size() != text.size()) text = std::string(trimmed);
  if (text.empty()) return text;
  LowerBuffer head;  // the lower-cased start of the text, long enough for every opener
  head.AppendRunes(text, kLongestOpener);
  // Each opener ends in a space. That is why "qué?" and "cuales" match nothing, and matching
  // against the lower-cased head lets "CÓMO estás?" match while its capitals are kept.
  auto opens = [&](std::span<const std::string_view> openers) {
    return std::any_of(openers.begin(), openers.end(),
                       [&](std::string_view o) { return base::HasPrefix(head.view(), o); });
  };
  // The question case is tried first. An existing "¿" blocks a second mark; the final byte decides
  // which list is consulted.
  if (text.back() == '?' && opens(kQuestionOpeners) && !base::HasPrefix(text, "¿")) {
    return "¿" + text;
  }
  if (text.back() == '!' && opens(kExclamationOpeners) && !base::HasPrefix(text, "¡")) {
    return "¡" + text;
  }
  return text;
}

}  // namespace talvor::normalize
