/*
 * Turns the joins between transcription windows into separators. ApplyBoundaryHints first checks
 * that the key and the text's script allow hints, then tokenizes the text into word spans once and
 * sanitizes the offsets. For each offset, BoundaryTrimWindow finds the white space around it, two
 * binary searches find the words on either side, and BoundarySeparator picks ". ", "، " or " "
 * from punctuation already there, the sentence length on each side and the key's word sets from
 * SetsFor. The output is stitched from copied text and separators, and each window's white space
 * is dropped.
 */
#include "normalize/boundary.h"

#include <algorithm>

#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/scratch.h"

namespace talvor::normalize {

namespace {

struct LanguageSets {
  WordSet conjunctions;
  WordSet starters;
};

// Each set is a function-local static, built on first call, so every key that maps to a language
// returns the same object; the tests compare these objects by address.
const LanguageSets& English() {
  static const LanguageSets s{
      {"and", "or", "but", "so", "the", "a", "an", "to", "of", "for", "with", "in", "on"},
      {"i", "we", "you", "it", "this", "that", "then", "now", "well", "okay", "ok"}};
  return s;
}

const LanguageSets& Spanish() {
  static const LanguageSets s{
      {"y", "o", "pero", "que", "de", "la", "el", "los", "las", "para", "por", "con", "en"},
      {"yo", "nosotros", "esto", "entonces", "ahora", "bueno", "ok", "voy", "quiero"}};
  return s;
}

const LanguageSets& French() {
  static const LanguageSets s{
      {"et", "ou", "mais", "que", "de", "la", "le", "les", "pour", "avec", "dans"},
      {"je", "nous", "alors", "maintenant", "bon"}};
  return s;
}

const LanguageSets& Portuguese() {
  static const LanguageSets s{
      {"e", "ou", "mas", "que", "de", "a", "o", "os", "as", "para", "por", "com", "em"},
      {"eu", "nós", "então", "agora", "bom", "vou"}};
  return s;
}

const LanguageSets& German() {
  static const LanguageSets s{
      {"und", "oder", "aber", "dass", "die", "der", "das", "mit", "für", "in", "zu"},
      {"ich", "wir", "dann", "jetzt", "also", "gut"}};
  return s;
}

// لكن, هذا and هذه sit in both sets; BoundarySeparator tests the left word against the
// conjunctions before it reads the starters, so as a left word they always give one space.
const LanguageSets& Arabic() {
  static const LanguageSets s{
      {"و", "او", "أو", "لكن", "بل", "في", "على", "علي", "من", "الى", "إلى", "عن", "مع", "هذا",
       "هذه", "ذلك", "تلك", "الذي", "التي"},
      {"انا", "أنا", "نحن", "انت", "أنت", "اليوم", "الان", "الآن", "لكن", "اذا", "إذا", "ليش",
       "لماذا", "ما", "هذا", "هذه", "هو", "هي", "موضوعي"}};
  return s;
}

// Only es, fr, pt, de and ar have sets of their own; any other key, it and the empty key included,
// reads the English ones.
const LanguageSets& SetsFor(std::string_view key) {
  if (key == "es") return Spanish();
  if (key == "fr") return French();
  if (key == "pt") return Portuguese();
  if (key == "de") return German();
  if (key == "ar") return Arabic();
  return English();
}

// Searches bytes: the ASCII marks cannot occur inside a multi-byte UTF-8 sequence, and ؟ is
// matched as its own byte sequence.
bool HasSentencePunct(std::string_view between) {
  return between.find_first_of("!.?") != std::string_view::npos ||
         between.find("؟") != std::string_view::npos;
}

// A right window opening with one of these keeps a single space, so no ". ," or ". )" is produced.
bool OpensWithoutBreak(Rune r) {
  switch (r) {
    case '"':
    case '!':
    case '\'':
    case ')':
    case ',':
    case '.':
    case ':':
    case ';':
    case '?':
    case ']':
    case '}':
    case kArabicComma:
    case kArabicSemicolon:
    case kArabicQuestionMark:
      return true;
    default:
      return false;
  }
}

// The thresholds never look past eight words on the left and two on the right.
constexpr std::size_t kLeftRunCap = 8;
constexpr std::size_t kRightRunCap = 2;

}  // namespace

const WordSet& ConjunctionWords(std::string_view key) { return SetsFor(key).conjunctions; }
const WordSet& SentenceStarterWords(std::string_view key) { return SetsFor(key).starters; }

// it passes here like the other Latin keys, though SetsFor gives it the English sets.
bool SupportsBoundaryHints(std::string_view text, std::string_view key) {
  if (key.empty() || key == "en" || key == "es" || key == "fr" || key == "it" || key == "pt" ||
      key == "de") {
    return SupportsSentencePunctuation(text);
  }
  if (key == "ar") return HasArabicScript(text);
  return false;
}

// Offset 0 and the text's length are dropped because a join at either edge has no text on one
// side; {5, 0, 3, 3, 10, 100} with length 10 gives {3, 5}.
std::vector<std::size_t> SanitizeBoundaryOffsets(std::span<const std::size_t> offsets,
                                                 std::size_t text_len) {
  std::vector<std::size_t> out;
  out.reserve(offsets.size());
  for (std::size_t o : offsets) {
    if (o > 0 && o < text_len) out.push_back(o);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Walks backward and forward over space runes, so both ends land on rune boundaries; on "ab  cd"
// at 3 it gives {1, 4}, and on "é  x" at 3 also {1, 4}, since left names the last byte of the
// two-byte é.
TrimWindow BoundaryTrimWindow(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t before = offset;
  while (before > 0) {
    const base::Decoded d = base::DecodeLastRune(text.substr(0, before));
    if (!base::IsSpace(d.rune)) break;
    before -= d.width;
  }
  std::size_t after = offset;
  while (after < text.size()) {
    const base::Decoded d = DecodeAt(text, after);
    if (!base::IsSpace(d.rune)) break;
    after += d.width;
  }
  return {static_cast<std::ptrdiff_t>(before) - 1, after};
}

std::string_view BoundarySeparator(std::string_view text, std::span<const WordSpan> words,
                                   std::size_t left, std::size_t right, TrimWindow w,
                                   std::string_view key) {
  // The gap's first byte; 0 when left is -1, that is, when only white space precedes the offset.
  const std::size_t end_before = static_cast<std::size_t>(w.left + 1);
  if (end_before > 0) {
    // A left window that already ends a sentence or a clause takes no second mark: "part,. then"
    // and "،، " are never right.
    const Rune last = base::DecodeLastRune(text.substr(0, end_before)).rune;
    if (IsSentencePunct(last) || IsClausePunct(last)) return " ";
  }
  if (w.right < text.size() && OpensWithoutBreak(DecodeAt(text, w.right).rune)) return " ";

  auto between = [&](std::size_t m) {
    return text.substr(words[m].end, words[m + 1].start - words[m].end);
  };
  std::size_t i = 1;  // words of the sentence that ends with words[left]
  // Counts back while the gap before each word has no sentence mark: in "first. alpha beta gamma
  // delta then" with left on delta, the gap after "first" stops the count at i = 4.
  for (std::size_t m = left; m > 0 && i < kLeftRunCap && !HasSentencePunct(between(m - 1)); --m) {
    ++i;
  }
  std::size_t k = 1;  // words from words[right] to the end of its sentence
  for (std::size_t m = right; m + 1 < words.size() && k < kRightRunCap && !HasSentencePunct(between(m));
       ++m) {
    ++k;
  }

  const LanguageSets& sets = SetsFor(key);
  // Fewer than four left words, a right sentence of a single word, or a conjunction ending the
  // left side keeps the join as one space.
  if (i < 4 || k < 2 || sets.conjunctions.ContainsLower(words[left].text)) return " ";
  const bool starter = sets.starters.ContainsLower(words[right].text);
  // Arabic always gets at least a comma here: with a starter on the right, six left words make a
  // full stop; without one, only eight (the cap) do.
  if (key == "ar") {
    if (starter) return i >= 6 ? ". " : "، ";
    return i >= 8 ? ". " : "، ";
  }
  // Elsewhere a starter is enough once i reaches four; without one, only a left run that hits the
  // cap of eight breaks the sentence.
  return starter || i >= 8 ? ". " : " ";
}

std::string ApplyBoundaryHints(std::string text, std::string_view key,
                               std::span<const std::size_t> offsets) {
  if (offsets.empty() || !SupportsBoundaryHints(text, key)) return text;
  Scratch<WordSpan> words_scratch;
  TokenizeWordSpans(text, *words_scratch);
  const std::vector<WordSpan>& words = *words_scratch;
  if (words.empty()) return text;
  const std::vector<std::size_t> sane = SanitizeBoundaryOffsets(offsets, text.size());
  if (sane.empty()) return text;

  std::string out;
  std::size_t copied = 0;
  // With left -1 and right 0, the skip test below holds for no offset, so the first offset is
  // always judged.
  TrimWindow last{-1, 0};
  for (std::size_t o : sane) {
    // Offsets within the window just judged share its answer; skip them without a rescan.
    if (o > static_cast<std::size_t>(last.left + 1) && o <= last.right) continue;
    const TrimWindow w = BoundaryTrimWindow(text, o);
    last = w;
    // A window whose left end lies before the text copied so far overlaps a gap already replaced,
    // so it is skipped.
    if (w.left < static_cast<std::ptrdiff_t>(copied)) continue;
    const auto gap_start = static_cast<std::size_t>(w.left + 1);
    // An offset with no white space around it lies inside a word or against punctuation; the
    // stitcher never reports one, and treating it as a join could split a word.
    if (gap_start == w.right) continue;
    // Left: the last word ending by the gap; right: the first word starting after it.
    auto l = std::upper_bound(words.begin(), words.end(), gap_start,
                              [](std::size_t pos, const WordSpan& ws) { return pos < ws.end; });
    // The first word starting at or after the window's right end; the upper_bound above finds the
    // first word ending past the gap start, so the word before it is the left one.
    auto r = std::lower_bound(words.begin(), words.end(), w.right,
                              [](const WordSpan& ws, std::size_t pos) { return ws.start < pos; });
    if (l == words.begin() || r == words.end()) continue;
    const auto left = static_cast<std::size_t>(l - words.begin()) - 1;
    const auto right = static_cast<std::size_t>(r - words.begin());
    if (left >= right) continue;
    // Reserved only on the first edit; an out that is still empty at the end means nothing
    // changed.
    if (out.empty()) out.reserve(text.size() + sane.size() * 2);
    // Copies up to the gap's start, so the window's white space, newlines included, is replaced by
    // the separator.
    out.append(std::string_view(text).substr(copied, gap_start - copied));
    out.append(BoundarySeparator(text, words, left, right, w, key));
    // Copying resumes at the first non-space rune after the gap.
    copied = w.right;
  }
  if (out.empty()) return text;
  out.append(std::string_view(text).substr(copied));
  return out;
}

}  // namespace talvor::normalize
