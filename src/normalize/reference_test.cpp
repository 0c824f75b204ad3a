// The fast forms of the clean-up, the whitespace collapse and the repetition steps against
// plain, literal ones on random texts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "normalize/chars.h"
#include "normalize/repetition.h"
#include "normalize/words.h"

namespace talvor::normalize {
namespace {

std::string LiteralCollapse(std::string_view s) { return base::Join(base::Fields(s), " "); }

// Collapse, then one left-to-right pass over the eleven pairs without overlaps.
std::string LiteralClean(std::string_view s) {
  const std::string collapsed = LiteralCollapse(s);
  static const std::pair<std::string_view, std::string_view> kPairs[] = {
      {" ,", ","}, {" .", "."}, {" !", "!"}, {" ?", "?"}, {" ؟", "؟"}, {" ;", ";"},
      {" ؛", "؛"}, {" :", ":"}, {" ،", "،"}, {"( ", "("}, {" )", ")"},
  };
  std::string out;
  for (std::size_t i = 0; i < collapsed.size();) {
    bool matched = false;
    for (const auto& [from, to] : kPairs) {
      if (collapsed.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += collapsed[i++];
  }
  return out;
}

// The compact rule over the whole compact form.
std::optional<std::size_t> LiteralCompact(std::string_view text) {
  std::vector<std::pair<Rune, std::size_t>> compact;
  for (std::size_t i = 0; i < text.size();) {
    const base::Decoded d = DecodeAt(text, i);
    if (IsTokenRune(d.rune)) compact.emplace_back(base::ToLowerRune(d.rune), i);
    i += d.width;
  }
  const std::size_t m = compact.size();
  if (m < 8) return std::nullopt;
  for (std::size_t l = std::min<std::size_t>(m / 2, 64); l >= 4; --l) {
    bool equal = true;
    for (std::size_t i = 0; i < l; ++i) equal = equal && compact[m - l + i].first == compact[m - 2 * l + i].first;
    if (!equal) continue;
    const std::size_t s = compact[m - 2 * l].second;
    const std::size_t c = compact[m - l].second;
    if (CountWordTokens(text.substr(s, c - s)) >= 2) return c;
  }
  return std::nullopt;
}

// Step 9 as written: tokenise afresh after every cut.
std::string LiteralTrailing(std::string text) {
  for (;;) {
    const std::vector<TokenSpan> t = TokenizeWithSpans(text);
    const std::size_t n = t.size();
    bool cut = false;
    if (n >= 4) {
      for (std::size_t len = std::min<std::size_t>(n / 2, 12); len >= 2; --len) {
        if (EqualTokenPhrase(std::span(t).subspan(n - 2 * len, len), std::span(t).subspan(n - len, len))) {
          text = std::string(base::TrimRightFunc(std::string_view(text).substr(0, t[n - len].start), base::IsSpace));
          cut = true;
          break;
        }
      }
    }
    if (!cut) {
      if (auto c = LiteralCompact(text)) {
        text = std::string(base::TrimSpace(std::string_view(text).substr(0, *c)));
        cut = true;
      }
    }
    if (!cut) return text;
  }
}

// Steps 7 and 8 as written: remove the first repeat, clean the whole text, search it all again.
std::string LiteralPhrases(std::string text, std::size_t min_tokens, std::size_t min_len,
                           std::size_t gap_min, std::size_t gap_max) {
  for (;;) {
    const std::vector<TokenSpan> t = TokenizeWithSpans(text);
    const std::size_t n = t.size();
    if (n < min_tokens) return text;
    bool removed = false;
    for (std::size_t len = std::min<std::size_t>(n / 2, 10); len >= min_len && !removed; --len) {
      for (std::size_t j = 0; j + 2 * len + gap_min <= n && !removed; ++j) {
        for (std::size_t k = gap_min; k <= gap_max && j + 2 * len + k <= n; ++k) {
          const std::size_t second = j + len + k;
          if (EqualTokenPhrase(std::span(t).subspan(j, len), std::span(t).subspan(second, len))) {
            std::string joined = text.substr(0, t[second].start) + text.substr(t[second + len - 1].end);
            text = CleanAfterTokenRemoval(joined);
            removed = true;
            break;
          }
        }
      }
    }
    if (!removed) return text;
  }
}

const std::vector<std::string> kPieces = {
    "ab", "cd", "AB", "ab cd", "abcd", "x", "thank", "you", "hold", "on", "it's", "’", " ",
    "  ", "\t", "\u00A0", ",", ".", "!", "?", ";", ":", "(", ")", "؟", "،", "؛", "-", "É", "é",
    "\u212A", "k", "\xff", "\xc3", "\xa9", "\xe2\x80", "\xa8",
};

std::string RandomText(std::mt19937& rng) {
  std::string s;
  const std::size_t n = rng() % 24;
  for (std::size_t i = 0; i < n; ++i) s += kPieces[rng() % kPieces.size()];
  return s;
}

TEST(Reference, FastFormsAgreeWithLiteralOnes) {
  std::mt19937 rng(99);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(rng);
    ASSERT_EQ(CollapseWhitespace(text), LiteralCollapse(text)) << base::Quote(text);
    ASSERT_EQ(CleanAfterTokenRemoval(text), LiteralClean(text)) << base::Quote(text);
    ASSERT_EQ(RepeatedTrailingCompactBoundary(text), LiteralCompact(text)) << base::Quote(text);
    ASSERT_EQ(CollapseRepeatedTrailingPhrase(text), LiteralTrailing(text)) << base::Quote(text);
  }
}

// Few distinct words, so that phrases repeat often, nest and overlap.
std::string RepetitiveText(std::mt19937& rng) {
  static const std::vector<std::string> words = {"a", "b", "c", "A", "B", "it's"};
  static const std::vector<std::string> gaps = {" ", " ", " ", "  ", ", ", " (", ") ", " . ",
                                                "\xc3", "\xa9", " \xe2\x80", "\xa8 ", "-"};
  std::string s;
  const std::size_t n = rng() % 60;
  for (std::size_t i = 0; i < n; ++i) {
    s += words[rng() % words.size()];
    s += gaps[rng() % gaps.size()];
  }
  return s;
}

TEST(Reference, PhraseStepsRemoveInTheLiteralOrder) {
  std::mt19937 rng(1234);
  int changed_adjacent = 0;
  int changed_nearby = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = i % 2 ? RepetitiveText(rng) : RandomText(rng);
    const std::string adjacent = CollapseAdjacentRepeatedPhrase(text);
    ASSERT_EQ(adjacent, LiteralPhrases(text, 6, 3, 0, 0)) << base::Quote(text);
    const std::string nearby = CollapseNearbyRepeatedPhrase(text);
    ASSERT_EQ(nearby, LiteralPhrases(text, 11, 5, 1, 4)) << base::Quote(text);
    changed_adjacent += adjacent != text;
    changed_nearby += nearby != text;
  }
  // The texts do exercise removals, many of them several in a row.
  EXPECT_GT(changed_adjacent, 3000);
  EXPECT_GT(changed_nearby, 700);
}

TEST(Reference, TokenHashesNeverSeparateEqualTokens) {
  std::mt19937 rng(5);
  for (int i = 0; i < 5000; ++i) {
    const std::string a = RandomText(rng);
    std::string b;  // a with random case changes
    for (std::size_t j = 0; j < a.size();) {
      const base::Decoded d = DecodeAt(a, j);
      if (d.rune == base::kRuneError && d.width == 1) {
        b += a[j];
      } else {
        base::AppendRune(b, rng() % 2 ? base::ToUpperRune(d.rune) : base::SimpleFold(d.rune));
      }
      j += d.width;
    }
    const auto ta = TokenizeWithSpans(a);
    const auto tb = TokenizeWithSpans(b);
    if (ta.size() != tb.size()) continue;  // a fold may turn a non-token into a token
    for (std::size_t j = 0; j < ta.size(); ++j) {
      if (base::EqualFold(ta[j].text, tb[j].text)) {
        ASSERT_EQ(ta[j].fold_hash, tb[j].fold_hash) << base::Quote(ta[j].text) << " " << base::Quote(tb[j].text);
      }
    }
  }
}

}  // namespace
}  // namespace talvor::normalize
