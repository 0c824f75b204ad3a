// The fast forms of the clean-up, the whitespace collapse and the repetition steps against
// plain, literal ones on random texts.

#include <gtest/gtest.h>

#include <chrono>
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

const std::vector<std::string> kReferencePieces = {
    "ab",     "cd", "AB",   "ab cd", "abcd", "x",        "thank", "you", "hold", "on",
    "it's",   "’",  " ",    "  ",    "\t",   "\u00A0",   ",",     ".",   "!",    "?",
    ";",      ":",  "(",    ")",     "؟",    "،",        "؛",     "-",   "É",    "é",
    "\u212A", "k",  "\xff", "\xc3",  "\xa9", "\xe2\x80", "\xa8",
};

std::string RandomText(std::mt19937& rng) {
  std::string s;
  const std::size_t n = rng() % 24;
  for (std::size_t i = 0; i < n; ++i) s += kReferencePieces[rng() % kReferencePieces.size()];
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

// Steps 7 and 8 against the literal search; counts the texts each of them changed.
void CheckPhraseSteps(const std::string& text, int& changed_adjacent, int& changed_nearby) {
  const std::string adjacent = CollapseAdjacentRepeatedPhrase(text);
  ASSERT_EQ(adjacent, LiteralPhrases(text, 6, 3, 0, 0)) << base::Quote(text);
  const std::string nearby = CollapseNearbyRepeatedPhrase(text);
  ASSERT_EQ(nearby, LiteralPhrases(text, 11, 5, 1, 4)) << base::Quote(text);
  changed_adjacent += adjacent != text;
  changed_nearby += nearby != text;
}

TEST(Reference, PhraseStepsRemoveInTheLiteralOrder) {
  std::mt19937 rng(1234);
  int changed_adjacent = 0;
  int changed_nearby = 0;
  for (int i = 0; i < 20000; ++i) {
    CheckPhraseSteps(i % 2 ? RepetitiveText(rng) : RandomText(rng), changed_adjacent,
                     changed_nearby);
    if (HasFatalFailure()) return;
  }
  // The texts do exercise removals, many of them several in a row.
  EXPECT_GT(changed_adjacent, 3000);
  EXPECT_GT(changed_nearby, 700);
}

// A phrase repeated several times with long runs of marks, spaces and stray bytes between the
// words, so that removals meet wide gaps (and the marks of removed copies pile up in one gap)
// and bytes of two gaps can join into one character at a seam.
std::string LoopWithWideGaps(std::mt19937& rng) {
  static const std::vector<std::string> words = {"a", "b", "c", "B", "it's", "\u00e9t\u00e9"};
  static const std::vector<std::string> marks = {
      " ", " ", "  ", ".", ",", "(", ")", "!", "?", ";", ":", "\u060C", "\u061F", "-", "\u3000",
      "\u00A0", "\xc3", "\xa9", "\xe2", "\x80", "\x82", "\xac", "\xe3", "\xff", "\t"};
  auto gap = [&] {
    std::string g;
    const std::size_t n = rng() % 3 == 0 ? rng() % 24 : 1 + rng() % 2;
    for (std::size_t i = 0; i < n; ++i) g += marks[rng() % marks.size()];
    if (g.empty()) g.push_back(' ');
    return g;
  };
  std::vector<std::string> phrase(3 + rng() % 5);
  for (std::string& w : phrase) w = words[rng() % words.size()];
  std::string s;
  const std::size_t copies = 1 + rng() % 6;
  for (std::size_t c = 0; c < copies; ++c) {
    for (const std::string& w : phrase) {
      s += w;
      s += gap();
    }
    if (rng() % 3 == 0) {  // a word between copies
      s += words[rng() % words.size()];
      s += gap();
    }
  }
  return s;
}

TEST(Reference, PhraseStepsAgreeAcrossWideGaps) {
  std::mt19937 rng(4321);
  int changed_adjacent = 0;
  int changed_nearby = 0;
  for (int i = 0; i < 20000; ++i) {
    CheckPhraseSteps(LoopWithWideGaps(rng), changed_adjacent, changed_nearby);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(changed_adjacent, 5000);
  EXPECT_GT(changed_nearby, 1000);
}

TEST(Reference, SeamCleanUpReachesBackIntoAWideGap) {
  // The second removal joins "\xe3\x80" and "\x80" into U+3000 right after the "(" that ends a
  // wide gap; that space merges with the next one and goes as part of "( ".
  const std::string text = "a b c a b c.........(\xe3\x80" "a b c\x80 - end here";
  const std::string want = "a b c.........(- end here";
  EXPECT_EQ(LiteralPhrases(text, 6, 3, 0, 0), want);
  EXPECT_EQ(CollapseAdjacentRepeatedPhrase(text), want);
}

// A recogniser stuck in a loop for a long recording: every copy goes, one at a time, and the
// marks of the removed copies pile up in one gap. A removal that moved the rest of the text, or
// cleaned the whole gap again, made this quadratic: tens of seconds here, minutes for longer
// loops. A text as long without any repeat costs one full search; the loops may cost a few
// times that.
TEST(Reference, LongLoopsCollapseInLinearTime) {
  auto repeat = [](std::string_view unit, std::size_t copies) {
    std::string s;
    s.reserve(unit.size() * copies);
    for (std::size_t i = 0; i < copies; ++i) s += unit;
    return s;
  };
  constexpr std::size_t kCopies = 30'000;
  std::string plain;
  for (std::size_t i = 0; i < 6 * kCopies; ++i) {
    plain.push_back('w');
    plain += std::to_string(i);
    plain += i % 6 == 5 ? ". " : " ";
  }
  const std::string adjacent_loop = repeat("I'm going to go home now. ", kCopies);
  const std::string nearby_loop = repeat("we walk to the store, and ", kCopies);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  // (EXPECT_TRUE: a failure should not print these texts.)
  EXPECT_TRUE(CollapseAdjacentRepeatedPhrase(plain) == plain);
  EXPECT_TRUE(CollapseNearbyRepeatedPhrase(plain) == plain);
  const Clock::time_point t1 = Clock::now();
  // Six tokens: a copy at a time, each leaving its full stop.
  EXPECT_TRUE(CollapseAdjacentRepeatedPhrase(adjacent_loop) ==
              "I'm going to go home now" + std::string(kCopies, '.'));
  EXPECT_LT(CollapseNearbyRepeatedPhrase(nearby_loop).size(), nearby_loop.size() / 2);
  const Clock::time_point t2 = Clock::now();
  EXPECT_LT(t2 - t1, 10 * (t1 - t0) + std::chrono::milliseconds(100));

  // The same texts, short enough for the literal search.
  for (std::string_view unit :
       {"I'm going to go home now. ", "I'm going to go. ", "we walk to the store, and "}) {
    const std::string text = repeat(unit, 300);
    EXPECT_EQ(CollapseAdjacentRepeatedPhrase(text), LiteralPhrases(text, 6, 3, 0, 0)) << unit;
    EXPECT_EQ(CollapseNearbyRepeatedPhrase(text), LiteralPhrases(text, 11, 5, 1, 4)) << unit;
  }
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
