/*
 * Splits UTF-8 text into word spans, tests it for Latin or Arabic letters, tidies white space
 * after words were cut out, and probes small lower-cased word sets. Every routine walks the text
 * rune by rune through DecodeAt. Tokenising and counting go through WordScanner, and the two space
 * clean-ups edit or rebuild the text in one forward pass. WordSet keeps its entries sorted and
 * unique. Its lower-casing probe uses a fixed LowerBuffer capped at the set's longest entry, so a
 * probe too long to match stops early without touching the heap.
 */
#include "normalize/words.h"

#include <algorithm>

#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/scan.h"
#include "normalize/splice.h"

namespace talvor::normalize {

// Returns a fresh vector. The spans view text, so text must outlive them.
std::vector<WordSpan> TokenizeWordSpans(std::string_view text) {
  std::vector<WordSpan> words;
  TokenizeWordSpans(text, words);
  return words;
}

// Clears out first, so a caller can reuse one vector and its capacity across texts. An empty text
// leaves it empty.
void TokenizeWordSpans(std::string_view text, std::vector<WordSpan>& out) {
  out.clear();
  WordScanner scan(text);
  WordSpan w{};
  while (scan.Next(w)) out.push_back(w);
}

namespace {

// Whether some rune of text satisfies pred; pred only ever holds for letters, which are word
// characters, so no tokenising is needed.
template <class Pred>
bool AnyRune(std::string_view text, Pred pred) {
  // Tests code points rather than bytes, so a two-byte letter is judged as one rune.
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    if (pred(d.rune)) return true;
    i += d.width;
  }
  return false;
}

// These are the characters whose preceding space CleanAfterTokenRemoval drops. The space after '('
// is handled through the last rune instead.
bool DropsSpaceBefore(Rune r) {
  switch (r) {
    case ',':
    case '.':
    case '!':
    case '?':
    case ';':
    case ':':
    case ')':
    case kArabicQuestionMark:
    case kArabicSemicolon:
    case kArabicComma:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TokenHasLatinLetter(std::string_view word) { return AnyRune(word, IsLatinLetter); }
bool SupportsSentencePunctuation(std::string_view text) { return AnyRune(text, IsLatinLetter); }
bool HasArabicScript(std::string_view text) { return AnyRune(text, IsArabicLetter); }

std::string CollapseWhitespace(std::string text) {
  Splicer sp(text);
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    if (!base::IsSpace(d.rune)) {
      i += d.width;
      continue;
    }
    // run marks where the white space starts, and the inner loop leaves i just past its last rune.
    const std::size_t run = i;
    while (i < text.size()) {
      const base::Decoded s = DecodeAt(text, i);
      if (!base::IsSpace(s.rune)) break;
      i += s.width;
    }
    // A run at the start or the end is removed outright, as with the leading and trailing spaces
    // of " a b ".
    if (run == 0 || i == text.size()) {
      sp.Keep(run);
      sp.Skip(i);
    } else if (i - run != 1 || text[run] != ' ') {
      sp.Keep(run);
      sp.Write(" ");
      sp.Skip(i);
    }
  }
  return sp.Finish(text);
}

// Stops once limit words were seen, so a long text is not scanned past them. A limit of 0 returns
// 0 without scanning.
std::size_t CountWords(std::string_view text, std::size_t limit) {
  WordScanner scan(text);
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  while (count < limit && scan.Next(start, end)) ++count;
  return count;
}

// One scan does both halves: a collapsed run of spaces becomes one space unless the pair it
// would form is one the clean-up drops. Every such pair holds the space itself, and "( " is the
// only pair whose first character could also end another pair, so the pairs never compete.
std::string CleanAfterTokenRemoval(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  Rune last = 0;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    if (base::IsSpace(d.rune)) {
      // A space is only remembered after some output, so leading white space vanishes. Trailing
      // white space is never written, because a pending space only lands before a later non-space.
      pending_space = !out.empty();
    } else {
      // For "a (  ( b", the space before the first '(' is kept and the spaces after each '(' are
      // dropped, giving "a ((b".
      if (pending_space && last != '(' && !DropsSpaceBefore(d.rune)) out.push_back(' ');
      pending_space = false;
      // Bytes are copied as they came, so an invalid byte passes through unchanged.
      out.append(text.substr(i, d.width));
      last = d.rune;
    }
    i += d.width;
  }
  return out;
}

bool LowerBuffer::Append(std::string_view s, std::size_t limit) {
  return AppendRunes(s, s.size(), limit);
}

bool LowerBuffer::AppendRunes(std::string_view s, std::size_t max_runes, std::size_t limit) {
  // Clamping keeps every write inside buf_, whatever limit the caller passes.
  limit = std::min(limit, kCapacity);
  // Once overflowed, every later append fails and the buffer keeps what it had.
  if (overflowed_) return false;
  // max_runes drops by one per rune, ASCII or not. With "Por Qué no" and 7, it stops after "Qué".
  for (std::size_t i = 0; i < s.size() && max_runes > 0; --max_runes) {
    const auto b = static_cast<unsigned char>(s[i]);
    // ASCII fast path: only A to Z change, and nothing is decoded.
    if (b < 0x80) {
      // limit counts output bytes: "ÀB" fits a limit of 3 as "àb", and one more "C" then
      // overflows.
      if (size_ + 1 > limit) return overflowed_ = true, false;
      buf_[size_++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++i;
      continue;
    }
    const base::Decoded d = DecodeAt(s, i);
    const Rune lower = ToLowerRune(d.rune);
    // A rune that lowers to itself keeps its bytes; an invalid byte becomes U+FFFD.
    std::string encoded;
    std::string_view bytes = s.substr(i, d.width);
    // An invalid byte decodes as the error rune with width 1 and grows to three bytes once
    // encoded. A genuine U+FFFD, of width 3, keeps its own bytes.
    if (lower != d.rune || (d.rune == base::kRuneError && d.width == 1)) {
      encoded = base::EncodeRune(lower);
      bytes = encoded;
    }
    if (size_ + bytes.size() > limit) return overflowed_ = true, false;
    std::copy(bytes.begin(), bytes.end(), buf_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += bytes.size();
    i += d.width;
  }
  return true;
}

// Entries are trimmed and lowered before sorting, so " Okay " and "okay" become one entry.
// max_len_ is the byte length of the longest lowered entry.
WordSet::WordSet(std::span<const std::string_view> words) {
  for (std::string_view w : words) {
    words_.push_back(base::ToLower(base::TrimSpace(w)));
    max_len_ = std::max(max_len_, words_.back().size());
  }
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
}

// Binary search over the sorted entries. The probe must already be lower-cased and trimmed, so
// "Okay" finds nothing.
int WordSet::IndexOf(std::string_view lowered) const {
  auto it = std::lower_bound(words_.begin(), words_.end(), lowered,
                             [](const std::string& a, std::string_view b) { return a < b; });
  if (it == words_.end() || *it != lowered) return -1;
  return static_cast<int>(it - words_.begin());
}

// Lowering stops at max_len_ bytes, since nothing longer can be an entry. With entries of at most
// 5 bytes, "okayokay" (8 bytes) returns -1 without a search. An empty set has a max_len_ of 0, so
// every non-empty probe fails here.
int WordSet::IndexOfLower(std::string_view word) const {
  LowerBuffer lower;
  if (!lower.Append(word, max_len_)) return -1;
  return IndexOf(lower.view());
}

}  // namespace talvor::normalize
