/*
 * Checks the repetition helpers and the three steps built on them against tables of input and
 * expected output, each failure labelled with its input. Tokenising and case-insensitive phrase
 * equality are tested first, since the steps compare tokens by their fold hashes. Each step then
 * gets its own table, and the compact trailing rule is probed at the edges of its length window.
 */
#include "normalize/repetition.h"

#include <gtest/gtest.h>

#include <string>

namespace talvor::normalize {
namespace {

struct RepetitionCase {
  std::string in;
  std::string want;
};

TEST(Repetition, TokensAreLettersDigitsAndApostrophes) {
  // The curly apostrophe in "Don’t" splits the word, the straight one in "it's" does not, and the
  // stop in "3.5" splits the number, giving seven tokens.
  const std::string text = "Don’t stop, it's 3.5 o'clock";
  const std::vector<TokenSpan> t = TokenizeWithSpans(text);
  std::vector<std::string_view> got;
  for (const TokenSpan& s : t) {
    got.push_back(s.text);
    EXPECT_EQ(text.substr(s.start, s.end - s.start), s.text);
  }
  EXPECT_EQ(got, (std::vector<std::string_view>{"Don", "t", "stop", "it's", "3", "5", "o'clock"}));
  EXPECT_EQ(CountWordTokens(text), 7u);
  EXPECT_EQ(CountWordTokens(" ,. "), 0u);
}

TEST(Repetition, EqualTokenPhraseIgnoresCase) {
  const auto a = TokenizeWithSpans("Kelvin SAYS straße");
  const auto b = TokenizeWithSpans("\u212Aelvin says STRAßE");  // Kelvin sign folds to k
  const auto c = TokenizeWithSpans("kelvin says");
  EXPECT_TRUE(EqualTokenPhrase(a, b));
  EXPECT_EQ(a[0].fold_hash, b[0].fold_hash);
  EXPECT_FALSE(EqualTokenPhrase(a, c));
  // Folding maps the Kelvin sign onto k but does not expand ß, so "strasse" and "straße" stay
  // unequal.
  EXPECT_FALSE(EqualTokenPhrase(TokenizeWithSpans("strasse"), TokenizeWithSpans("straße")));
}

TEST(Repetition, CollapseAdjacentRepeatedPhrase) {
  // In the park case the second copy and the space before it go while the marks around it stay,
  // giving ",!"; in the bracket case the spaces just inside the brackets go as well.
  const RepetitionCase cases[] = {
      {"see you later see you later", "see you later"},
      {"see you see you x", "see you see you x"},              // 5 tokens: the step does not run
      {"hold on hold on hold on", "hold on hold on hold on"},  // phrases start at 3 tokens
      {"a b c a b c a b c", "a b c"},
      {"The Big Dog the big dog ran", "The Big Dog ran"},
      {"we went to the park, we went to the park!", "we went to the park,!"},
      {"so we should ( go home now go home now ) today", "so we should (go home now) today"},
      {"one two three four five six", "one two three four five six"},
  };
  for (const RepetitionCase& c : cases)
    EXPECT_EQ(CollapseAdjacentRepeatedPhrase(c.in), c.want) << c.in;
}

TEST(Repetition, AdjacentPrefersTheLongestPhrase) {
  // "a b c a b c" repeats at 3 tokens, but the 6-token phrase repeating it whole comes first.
  EXPECT_EQ(CollapseAdjacentRepeatedPhrase("a b c a b c a b c a b c"), "a b c");
  // Here a 4-token phrase repeats with other tokens on both sides; only its second copy is
  // removed, and x and y stay in place.
  EXPECT_EQ(CollapseAdjacentRepeatedPhrase("x a b c d a b c d y"), "x a b c d y");
}

TEST(Repetition, CollapseNearbyRepeatedPhrase) {
  // The gap counts the tokens between the end of the first copy and the start of the second: "w x
  // y z" is 4 and collapses, "v w x y z" is 5 and does not.
  const RepetitionCase cases[] = {
      {"we should walk to the store and then we should walk to the store",
       "we should walk to the store and then"},
      {"a b c d e w x y z a b c d e f", "a b c d e w x y z f"},                // gap of 4
      {"a b c d e v w x y z a b c d e f", "a b c d e v w x y z a b c d e f"},  // gap of 5
      // Four-token phrases are left alone, and so is any text of 10 tokens or fewer.
      {"alpha beta gamma delta and then alpha beta gamma delta again",
       "alpha beta gamma delta and then alpha beta gamma delta again"},
      {"one two three four five x one two three four",
       "one two three four five x one two three four"},
  };
  for (const RepetitionCase& c : cases)
    EXPECT_EQ(CollapseNearbyRepeatedPhrase(c.in), c.want) << c.in;
}

TEST(Repetition, CollapseRepeatedTrailingPhrase) {
  const RepetitionCase cases[] = {
      {"thank you thank you.", "thank you"},
      {"I think I think", "I think"},
      {"hold on hold on hold on", "hold on"},
      {"good morning goodmorning", "good morning"},
      {"ab cdab cd", "ab cd"},
      {"Come home. come home!", "Come home."},
      {"so, we agreed,  we agreed", "so, we agreed,"},
      {"bananabanana", "bananabanana"},  // one word holding a repeat
      {"yes yes", "yes yes"},
      {"ab ab", "ab ab"},  // compact form under 8 characters
      {"the end", "the end"},
      {"", ""},
  };
  for (const RepetitionCase& c : cases)
    EXPECT_EQ(CollapseRepeatedTrailingPhrase(c.in), c.want) << c.in;
}

TEST(Repetition, RepeatedTrailingCompactBoundary) {
  // 13 is the offset just past "good morning ", where "goodmorning" starts; 5 is just past "ab
  // cd", inside the token "cdab"; the hyphen and the bang in the third case are ignored when
  // comparing.
  EXPECT_EQ(RepeatedTrailingCompactBoundary("good morning goodmorning"), 13u);
  EXPECT_EQ(RepeatedTrailingCompactBoundary("ab cdab cd"), 5u);
  EXPECT_EQ(RepeatedTrailingCompactBoundary("Ab-Cd ab cd!"), 6u);
  EXPECT_EQ(RepeatedTrailingCompactBoundary("bananabanana"), std::nullopt);
  EXPECT_EQ(RepeatedTrailingCompactBoundary("abc abc"), std::nullopt);  // 6 characters
  EXPECT_EQ(RepeatedTrailingCompactBoundary(""), std::nullopt);
  // Only the last 64 characters of each copy are compared.
  auto letters = [](std::size_t count) {
    std::string s;
    unsigned x = 7;
    for (std::size_t i = 0; i < count; ++i) {
      x = x * 1103515245u + 12345u;
      s.push_back(static_cast<char>('a' + (x >> 16) % 26));
      if (i % 5 == 4) s.push_back(' ');
    }
    return s;
  };
  // The letters come from a fixed seed with a space after every fifth, so every run sees the same
  // text; 65 letters per copy is one more than the 64 compared and gives no boundary, while 64
  // letters gives a cut where the second copy begins, at copy.size().
  const std::string long_copy = letters(65);
  EXPECT_EQ(RepeatedTrailingCompactBoundary(long_copy + long_copy), std::nullopt);
  const std::string copy = letters(64);
  EXPECT_EQ(RepeatedTrailingCompactBoundary(copy + copy), copy.size());
}

// The expected result needs more than one cut, and one of them falls inside the token "cdab".
TEST(Repetition, TrailingCutInsideATokenKeepsScanning) {
  // After "xyzab cdab cd" loses its repeat the remaining text is checked again.
  EXPECT_EQ(CollapseRepeatedTrailingPhrase("we said ab cdab cd ab cd"), "we said ab cd");
}

}  // namespace
}  // namespace talvor::normalize
