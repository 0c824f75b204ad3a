/*
 * Checks the word tokenizer and counter, the space clean-ups, WordSet and LowerBuffer against
 * fixed expectations, and checks the chars.h helpers against the base Unicode routines. Each test
 * builds its input inline and compares exact strings, spans or runes, so a changed rule shows up
 * as one specific failing case.
 */
#include "normalize/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "normalize/chars.h"

namespace talvor::normalize {
namespace {

// Keeps only the span texts, so expectations can be written as plain string lists.
std::vector<std::string_view> Texts(const std::vector<WordSpan>& words) {
  std::vector<std::string_view> out;
  for (const WordSpan& w : words) out.push_back(w.text);
  return out;
}

TEST(Words, Tokenizer) {
  using V = std::vector<std::string_view>;
  // An apostrophe stays inside a word, while a hyphen and a decimal point split it.
  EXPECT_EQ(Texts(TokenizeWordSpans("let's e-mail 3.5")), (V{"let's", "e", "mail", "3", "5"}));
  // The right single quote joins a word just as the ASCII apostrophe does.
  EXPECT_EQ(Texts(TokenizeWordSpans("don’t stop")), (V{"don’t", "stop"}));
  // An invalid byte ends a word rather than joining it.
  EXPECT_EQ(Texts(TokenizeWordSpans("a\xff" "b")), (V{"a", "b"}));
  EXPECT_EQ(Texts(TokenizeWordSpans("e\u0301te")), (V{"e", "te"}));  // combining mark splits
  EXPECT_TRUE(TokenizeWordSpans("").empty());
  EXPECT_TRUE(TokenizeWordSpans(" ,.!? ").empty());
  // start and end must cut out exactly the span text, also around the two-byte ñ and after leading
  // spaces.
  const std::string text = "  ab, ñu ";
  for (const WordSpan& w : TokenizeWordSpans(text)) {
    EXPECT_EQ(text.substr(w.start, w.end - w.start), w.text);
  }
  // The limit caps the count, and punctuation between words adds none.
  EXPECT_EQ(CountWords("one two three four", 3), 3u);
  EXPECT_EQ(CountWords("one, two", 9), 2u);
}

TEST(Words, CleanAfterTokenRemoval) {
  // Each listed mark pulls in the space before it and '(' drops the one after it, while "x - y"
  // shows that other marks keep both spaces.
  const std::pair<std::string, std::string> cases[] = {
      {"a , b . c ! d ? e ؟ f ; g ؛ h : i ، j ( k ) l", "a, b. c! d? e؟ f; g؛ h: i، j (k) l"},
      {"  so ,,  we \t start  ", "so,, we start"},
      {"( )", "()"},
      {"( ,", "(,"},
      {"a (  ( b", "a ((b"},
      {"x - y", "x - y"},
      {"", ""},
      {"\xff , \xfe", "\xff, \xfe"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanAfterTokenRemoval(in), want) << in;
  // A newline and U+2003 count as white space, so the whole run between the words becomes one
  // space.
  EXPECT_EQ(CollapseWhitespace(" a \n\u2003 b "), "a b");
}

TEST(Words, WordSetTrimsAndLowers) {
  // "ÄH" is stored lower-cased and " Okay " is stored trimmed.
  const WordSet set = {" Okay ", "ÄH", "über"};
  EXPECT_TRUE(set.Contains("okay"));
  EXPECT_TRUE(set.Contains("äh"));
  EXPECT_FALSE(set.Contains("Okay"));  // probes are exact
  EXPECT_TRUE(set.ContainsLower("OKAY"));
  EXPECT_TRUE(set.ContainsLower("ÜBER"));
  // This probe is longer than every entry, so the buffer overflows and the probe fails.
  EXPECT_FALSE(set.ContainsLower("okayokay"));
  // The empty probe lowers without trouble but matches no entry.
  EXPECT_FALSE(set.ContainsLower(""));
  EXPECT_EQ(set.size(), 3u);
}

TEST(Words, LowerBufferHonoursItsLimit) {
  LowerBuffer b;
  EXPECT_TRUE(b.Append("ÀB", 3));
  EXPECT_EQ(b.view(), "àb");
  // The buffer already holds three bytes, so one more byte passes the limit.
  EXPECT_FALSE(b.Append("C", 3));
  EXPECT_TRUE(b.overflowed());
  LowerBuffer c;
  // Stops after seven runes, with the accented é counting as one.
  EXPECT_TRUE(c.AppendRunes("Por Qué no", 7));
  EXPECT_EQ(c.view(), "por qué");
  LowerBuffer d;
  EXPECT_TRUE(d.Append("a\xff\xef\xbf\xbd"));  // an invalid byte and a real U+FFFD
  EXPECT_EQ(d.view(), "a\uFFFD\uFFFD");
  LowerBuffer e;
  // Arabic has no case and passes through. Capital sigma lowers to σ in every position, the last
  // one included, because the mapping goes rune by rune.
  EXPECT_TRUE(e.Append("كتاب ΣΑΣ"));
  EXPECT_EQ(e.view(), "كتاب σασ");
}

TEST(Words, Scripts) {
  EXPECT_TRUE(SupportsSentencePunctuation("123 ok"));
  // Cyrillic and Han letters are not Latin letters, and digits count for nothing.
  EXPECT_FALSE(SupportsSentencePunctuation("123 привет 你好"));
  // ǅ counts as a Latin letter although it is neither upper nor lower case.
  EXPECT_TRUE(TokenHasLatinLetter("ǅ"));
  EXPECT_TRUE(HasArabicScript("hi كتاب"));
  EXPECT_FALSE(HasArabicScript("١٢٣ ، ؟"));  // Arabic digits and marks are no letters
}

TEST(Chars, DecodeAtAgreesWithDecodeRune) {
  const std::string text = "a\xc3\xa9\xc3 \xc3\xc3\xa9\xdf\xbf\xc2\x7f\xe2\x82\xac\xc1\x81\xd8";
  // Every offset is tried, including offsets inside multi-byte sequences, so rune and width must
  // agree on truncated and invalid input too.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const base::Decoded want = base::DecodeRune(std::string_view(text).substr(i));
    const base::Decoded got = DecodeAt(text, i);
    ASSERT_EQ(got.rune, want.rune) << i;
    ASSERT_EQ(got.width, want.width) << i;
  }
}

TEST(Chars, TableAgreesWithTheUnicodeClasses) {
  // Every rune below 0x900 is compared with the base classes, not just a sample.
  for (Rune r = 0; r < 0x900; ++r) {
    ASSERT_EQ(IsLetterOrDigit(r), base::IsLetter(r) || base::IsDigit(r)) << static_cast<unsigned>(r);
    ASSERT_EQ(IsLatinLetter(r), base::IsLetter(r) && base::IsLatinScript(r)) << static_cast<unsigned>(r);
    ASSERT_EQ(IsArabicLetter(r), base::IsLetter(r) && base::IsArabicScript(r)) << static_cast<unsigned>(r);
    ASSERT_EQ(FoldRune(r), base::FoldRune(r)) << static_cast<unsigned>(r);
    ASSERT_EQ(ToLowerRune(r), base::ToLowerRune(r)) << static_cast<unsigned>(r);
  }
  EXPECT_TRUE(IsArabicLetter(0xFEFB));  // beyond the table
  EXPECT_TRUE(IsLatinLetter(0x1E9E));
  EXPECT_FALSE(IsLetterOrDigit(0x110000));
}

TEST(Chars, RunesAroundAnOffset) {
  const std::string text = "a é\xff  b";
  // Offsets in text: a is 0, the space 1, é 2 and 3, the invalid byte 4, the spaces 5 and 6, and b
  // 7.
  EXPECT_EQ(PreviousRune(text, 0), std::nullopt);
  EXPECT_EQ(PreviousRune(text, 1), Rune('a'));
  EXPECT_EQ(PreviousRune(text, 4), Rune(0xE9));
  // PreviousRune gives no rune for an invalid byte. PreviousNonSpaceRune from offset 7 skips the
  // spaces and reports that byte as the error rune.
  EXPECT_EQ(PreviousRune(text, 5), std::nullopt);  // invalid byte
  EXPECT_EQ(PreviousNonSpaceRune(text, 7), base::kRuneError);
  EXPECT_EQ(PreviousNonSpaceRune(text, 2), Rune('a'));
  // Only spaces lie before offset 2, so there is no rune.
  EXPECT_EQ(PreviousNonSpaceRune("  x", 2), std::nullopt);
  EXPECT_EQ(NextNonSpaceRune(text, 5), Rune('b'));
  EXPECT_EQ(NextNonSpaceRune("x  ", 1), std::nullopt);
  EXPECT_TRUE(IsWordRune('\'') && IsWordRune(kRightSingleQuote) && IsWordRune(0x0663));
  EXPECT_FALSE(IsWordRune(0x0301) || IsWordRune('-') || IsWordRune(base::kRuneError));
  EXPECT_FALSE(IsTokenRune(kRightSingleQuote));
  EXPECT_TRUE(IsSentencePunct(kArabicQuestionMark));
  EXPECT_FALSE(IsSentencePunct(kArabicComma));
}

}  // namespace
}  // namespace talvor::normalize
