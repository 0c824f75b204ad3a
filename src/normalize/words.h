#pragma once

// Words of a text with their byte positions, small lower-cased word sets, and the clean-up that
// follows the removal of words.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvor::normalize {

// A maximal run of word characters; start and end are byte offsets (end exclusive) and text
// views the bytes of the text it came from.
struct WordSpan {
  std::string_view text;
  std::size_t start;
  std::size_t end;
};

// Every maximal run of word characters, left to right: "let's" is one word, "e-mail" two.
std::vector<WordSpan> TokenizeWordSpans(std::string_view text);
void TokenizeWordSpans(std::string_view text, std::vector<WordSpan>& out);

bool TokenHasLatinLetter(std::string_view word);
// Some word holds a Latin letter.
bool SupportsSentencePunctuation(std::string_view text);
// Some word holds an Arabic letter.
bool HasArabicScript(std::string_view text);

// The pieces between runs of white space joined by single spaces (Go's Join(Fields(s), " ")).
std::string CollapseWhitespace(std::string text);

// Number of words, counting no further than limit.
std::size_t CountWords(std::string_view text, std::size_t limit);

// After words were cut out: whitespace collapsed and trimmed, and the space dropped before
// , . ! ? ؟ ; ؛ : ، ) and after (.
std::string CleanAfterTokenRemoval(std::string_view text);

// A short text lower-cased rune by rune (simple mapping; an invalid byte becomes U+FFFD) into a
// fixed buffer, so that probing a word set allocates nothing.
class LowerBuffer {
 public:
  static constexpr std::size_t kCapacity = 64;

  // Appends s lower-cased. False, and the buffer is left marked as overflowed, when the result
  // would pass limit bytes (at most kCapacity).
  bool Append(std::string_view s, std::size_t limit = kCapacity);
  // Lower-cases at most max_runes runes of s.
  bool AppendRunes(std::string_view s, std::size_t max_runes, std::size_t limit = kCapacity);
  bool overflowed() const { return overflowed_; }
  std::string_view view() const { return {buf_.data(), size_}; }

 private:
  std::array<char, kCapacity> buf_{};
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

// A set of words, each trimmed and lower-cased when the set is built. Probes are exact.
class WordSet {
 public:
  WordSet(std::initializer_list<std::string_view> words)
      : WordSet(std::span<const std::string_view>(words.begin(), words.size())) {}
  explicit WordSet(std::span<const std::string_view> words);

  bool Contains(std::string_view lowered) const { return IndexOf(lowered) >= 0; }
  // Lower-cases word, then probes.
  bool ContainsLower(std::string_view word) const { return IndexOfLower(word) >= 0; }
  // The entry's position in the set's sorted order, or -1.
  int IndexOf(std::string_view lowered) const;
  int IndexOfLower(std::string_view word) const;
  std::size_t size() const { return words_.size(); }

 private:
  std::vector<std::string> words_;  // sorted, unique
  std::size_t max_len_ = 0;
};

}  // namespace talvor::normalize
