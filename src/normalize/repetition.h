#pragma once

// Shared steps 7 to 9: a repeated phrase keeps its first occurrence. Each step removes one copy
// at a time, longest phrase first and leftmost first, until nothing repeats.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvor::normalize {

// A maximal run of letters, digits and ' (not ’), with byte offsets into its text. fold_hash
// hashes the case-folded runes: tokens equal ignoring case have equal hashes.
struct TokenSpan {
  std::string_view text;
  std::size_t start;
  std::size_t end;
  std::uint64_t fold_hash;
};

std::vector<TokenSpan> TokenizeWithSpans(std::string_view text);

// The fold_hash of a token.
std::uint64_t TokenFoldHash(std::string_view token);

// A token by position only: the form the steps keep (smaller, and valid across edits).
struct TokenPos {
  std::size_t start;
  std::size_t end;
  std::uint64_t fold_hash;
};
void TokenizePositions(std::string_view text, std::vector<TokenPos>& out);

// Same length, and each token equal to its counterpart ignoring case.
bool EqualTokenPhrase(std::span<const TokenSpan> a, std::span<const TokenSpan> b);

// Number of maximal runs of token characters.
std::size_t CountWordTokens(std::string_view text);

// Where to cut a text that ends with the same letters twice once spaces and punctuation are
// ignored ("good morning goodmorning" -> 13), provided the first copy spans two tokens.
std::optional<std::size_t> RepeatedTrailingCompactBoundary(std::string_view text);

// 7. A phrase of 3 to 10 tokens directly followed by itself.
std::string CollapseAdjacentRepeatedPhrase(std::string text);
// 8. A phrase of 5 to 10 tokens that comes back after 1 to 4 other tokens.
std::string CollapseNearbyRepeatedPhrase(std::string text);
// 9. A phrase of 2 to 12 tokens the text ends with twice, then the compact rule above.
std::string CollapseRepeatedTrailingPhrase(std::string text);

}  // namespace talvor::normalize
