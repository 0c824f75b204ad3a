/*
 * Arabic clean-up steps for transcribed text, each taking a string and returning it changed or
 * unchanged, and the per-language engine table that chains such steps. Most steps split the text
 * into word spans with byte offsets and decide word by word. They then rebuild the text either
 * with a Splicer (keep up to an offset, write a replacement, skip to an offset) or by cutting
 * spans out and tidying the spacing. In the "ar" engine, clause punctuation is inserted while
 * sentence marks are still ASCII, and only the final step turns the ASCII marks next to Arabic
 * letters into Arabic forms.
 */
#include <algorithm>

#include "base/strings.h"
#include "normalize/boundary.h"
#include "normalize/chars.h"
#include "normalize/scratch.h"
#include "normalize/engines.h"
#include "normalize/splice.h"

namespace talvor::normalize {

namespace {

// Words before which InsertArabicClausePunctuation may start a new clause. Membership is tested
// lower-cased.
const WordSet& ArabicClauseRestartWords() {
  static const WordSet set = {"لكن", "ولكن", "يعني", "فانا", "فأنا", "فانت", "فأنت", "فهو",
                              "فهي",  "انا",  "أنا",  "انت",  "أنت",  "اليوم", "موضوعي", "لا"};
  return set;
}

// The subset of restart words that may start a new sentence with a full stop instead of a comma.
const WordSet& ArabicStrongClauseRestartWords() {
  static const WordSet set = {"لكن", "ولكن", "فانا", "فأنا", "فانت", "فأنت", "اليوم", "موضوعي", "لا"};
  return set;
}

struct OrthographyFix {
  std::string_view from;
  std::string_view to;
};

// Matched against a lower-cased whole word; only the first matching row is used.
constexpr OrthographyFix kArabicOrthographyFixes[] = {
    {"انا", "أنا"},
    {"انت", "أنت"},
    {"الموسسات", "المؤسسات"},
    {"للموسسات", "للمؤسسات"},
};

bool HasArabicLetter(std::string_view word) { return HasArabicScript(word); }

// "علي" before a word with the definite article after بـ is the preposition على.
bool ShouldNormalizeAlaToAlaa(std::string_view lowered, std::string_view next) {
  if (lowered != "علي") return false;
  LowerBuffer head;
  // Only the next word's first three runes, lower-cased, are compared, so the rest of that word
  // can be anything.
  head.AppendRunes(next, 3);
  return head.view() == "بال";
}

}  // namespace

const WordSet& ArabicPauseMarkers() {
  static const WordSet set = {"عفوا", "ايوه", "أيوه", "ايوة", "أيوة"};
  return set;
}

// Texts under four words come back unchanged. With five words, positions 0, 2 and 3 may be dropped
// if they are pause words; position 1 and the last word never are.
std::string RemoveStandalonePauseMarkers(std::string text, const WordSet& pause_words) {
  Scratch<WordSpan> words_scratch;
  TokenizeWordSpans(text, *words_scratch);
  const std::vector<WordSpan>& words = *words_scratch;
  const std::size_t n = words.size();
  if (n < 4) return text;
  std::vector<bool> marks(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    // Standing alone: first with two words after it, or third or later with one after it.
    const bool placed = (i == 0 && n - 1 >= 2) || (i >= 2 && i + 1 < n);
    marks[i] = placed && pause_words.ContainsLower(words[i].text);
  }
  return RemoveMarkedTokens(std::move(text), words, marks);
}

// Only the first run where two words are followed by the same two words (case-folded) is
// collapsed, and the second copy is the one cut. For example, A B A B C keeps the text up to the
// third word's start, then continues from the fourth word's end.
std::string CollapseArabicRepeatedShortPhrase(std::string text) {
  Scratch<WordSpan> w_scratch;
  TokenizeWordSpans(text, *w_scratch);
  const std::vector<WordSpan>& w = *w_scratch;
  if (w.size() < 4) return text;
  for (std::size_t i = 0; i + 3 < w.size(); ++i) {
    if (HasArabicLetter(w[i].text) && HasArabicLetter(w[i + 1].text) &&
        base::EqualFold(w[i].text, w[i + 2].text) &&
        base::EqualFold(w[i + 1].text, w[i + 3].text)) {
      std::string joined(std::string_view(text).substr(0, w[i + 2].start));
      joined.append(std::string_view(text).substr(w[i + 3].end));
      return CleanAfterTokenRemoval(joined);
    }
  }
  return text;
}

// Replaces whole words from the fix table, or the ala form before a بال word, and leaves every
// other byte of the text as it was.
std::string SafeNormalizeArabicOrthography(std::string text) {
  Scratch<WordSpan> w_scratch;
  TokenizeWordSpans(text, *w_scratch);
  const std::vector<WordSpan>& w = *w_scratch;
  if (w.empty()) return text;
  // Eight Arabic letters of two UTF-8 bytes each. This must be at least the longest `from` in the
  // table, or that fix could never match.
  constexpr std::size_t kLongestFix = 16;  // bytes of "الموسسات"
  Splicer sp(text);
  for (std::size_t i = 0; i < w.size(); ++i) {
    LowerBuffer lower;
    // A word for which Append returns false is left as it is.
    if (!lower.Append(w[i].text, kLongestFix)) continue;
    const auto fix =
        std::find_if(std::begin(kArabicOrthographyFixes), std::end(kArabicOrthographyFixes),
                     [&](const OrthographyFix& f) { return f.from == lower.view(); });
    std::string_view replacement;
    if (fix != std::end(kArabicOrthographyFixes)) {
      replacement = fix->to;
    } else if (i + 1 < w.size() && ShouldNormalizeAlaToAlaa(lower.view(), w[i + 1].text)) {
      replacement = "على";
    }
    if (replacement.empty()) continue;
    // Offsets passed to the Splicer only move forward, which holds because the spans come in text
    // order.
    sp.Keep(w[i].start);
    sp.Write(replacement);
    sp.Skip(w[i].end);
  }
  return sp.Finish(text);
}

// Attaches a standalone و or ف to the Arabic word after it by cutting the whitespace between them.
std::string JoinArabicSingleLetterPrefixes(std::string text) {
  Scratch<WordSpan> w_scratch;
  TokenizeWordSpans(text, *w_scratch);
  const std::vector<WordSpan>& w = *w_scratch;
  if (w.size() < 2) return text;
  Splicer sp(text);
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if ((w[i].text == "و" || w[i].text == "ف") && HasArabicLetter(w[i + 1].text)) {
      sp.Keep(w[i].end);
      sp.Skip(w[i + 1].start);
      // For و قال و ذهب, pair 0 and 1 is joined and the loop resumes at word 2, giving وقال وذهب.
      ++i;  // a joined pair is not looked at again
    }
  }
  // Unchanged text skips the whitespace pass and is returned as it came.
  if (!sp.changed()) return text;
  return CollapseWhitespace(sp.Finish(text));
}

std::string InsertArabicClausePunctuation(std::string text) {
  Scratch<WordSpan> w_scratch;
  TokenizeWordSpans(text, *w_scratch);
  const std::vector<WordSpan>& w = *w_scratch;
  const std::size_t n = w.size();
  // Runs only on texts of at least eight words that have Arabic script and no sentence mark yet,
  // neither ASCII nor the Arabic question mark.
  if (n < 8 || !HasArabicScript(text) ||
      text.find_first_of("!.?") != std::string::npos || text.find("؟") != std::string::npos) {
    return text;
  }
  const WordSet& conjunctions = ConjunctionWords("ar");
  std::string out;
  std::size_t copied = 0;
  std::size_t last_break = 0;
  // The loop stops at n-3, so a break always leaves at least two words after the restart word.
  for (std::size_t j = 1; j + 2 < n; ++j) {
    // Words since the last break. Since last_break starts at 0, the first break can fall no
    // earlier than word 8.
    const std::size_t count = j - last_break;
    if (count < 8 || !ArabicClauseRestartWords().ContainsLower(w[j].text) ||
        conjunctions.ContainsLower(w[j - 1].text)) {
      continue;
    }
    // The head runs from the last copied offset to the restart word, with trailing spaces trimmed,
    // so the mark lands right after the previous word.
    const std::string_view head =
        base::TrimRightFunc(std::string_view(text).substr(copied, w[j].start - copied),
                            base::IsSpace);
    // Moved even when existing punctuation means nothing is inserted, so counting restarts at that
    // mark as well.
    last_break = j;
    // A comma, semicolon or colon already there breaks the clause; a second mark ("،،") would
    // not.
    if (!head.empty() && IsClausePunct(base::DecodeLastRune(head).rune)) continue;
    if (out.empty()) out.reserve(text.size() + 16);
    out.append(head);
    // A strong word after nine or more words gets ". "; after exactly eight it gets "، ".
    const bool strong = count >= 9 && ArabicStrongClauseRestartWords().ContainsLower(w[j].text);
    out.append(strong ? ". " : "، ");
    copied = w[j].start;
  }
  // copied stays 0 only if no mark was inserted, since every insertion sets it to a word after the
  // first.
  if (copied == 0) return text;
  out.append(std::string_view(text).substr(copied));
  const std::string_view trimmed = base::TrimSpace(out);
  // The string is returned without a copy when there is nothing to trim.
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

// Scanning byte by byte is enough, since ASCII bytes never occur inside a multi-byte UTF-8
// sequence. A mark is converted when the nearest non-space rune on either side is an Arabic
// letter.
std::string NormalizeArabicScriptPunctuation(std::string text) {
  Splicer sp(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ',' && c != ';' && c != '?') continue;
    const std::optional<Rune> before = PreviousNonSpaceRune(text, i);
    const std::optional<Rune> after = NextNonSpaceRune(text, i + 1);
    if (!(before && IsArabicLetter(*before)) && !(after && IsArabicLetter(*after))) continue;
    sp.Keep(i);
    sp.Write(c == ',' ? "،" : c == ';' ? "؛" : "؟");
    sp.Skip(i + 1);
  }
  return sp.Finish(text);
}

std::map<std::string, Engine> DefaultEngines() {
  // The profile is captured by reference, so each profile object has to outlive the engines built
  // from it.
  auto fillers = [](const LanguageProfile& profile) {
    return MakeStep([&profile](std::string t) { return RemoveFillerWords(std::move(t), profile); });
  };
  std::map<std::string, Engine> engines;
  engines["en"] = {{fillers(EnglishProfile())}};
  // Spanish opening marks are added only after fillers are gone, so they attach to the cleaned
  // sentence.
  engines["es"] = {{fillers(SpanishProfile()), MakeStep(AddSpanishOpeningMarks)}};
  engines["fr"] = {{fillers(FrenchProfile())}};
  engines["pt"] = {{fillers(PortugueseProfile())}};
  engines["de"] = {{fillers(GermanProfile())}};
  // Order matters: pause markers go before the repeat check, orthography fixes come before the
  // prefix joining that merges words, and script punctuation comes last.
  engines["ar"] = {{
      fillers(ArabicProfile()),
      MakeStep([](std::string t) {
        return RemoveStandalonePauseMarkers(std::move(t), ArabicPauseMarkers());
      }),
      MakeStep(CollapseArabicRepeatedShortPhrase),
      MakeStep(SafeNormalizeArabicOrthography),
      MakeStep(JoinArabicSingleLetterPrefixes),
      MakeStep(InsertArabicClausePunctuation),
      MakeStep(NormalizeArabicScriptPunctuation),
  }};
  return engines;
}

}  // namespace talvor::normalize
