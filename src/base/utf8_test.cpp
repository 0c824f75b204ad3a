/*
 * Checks the UTF-8 helpers on fixed inputs: the rune and width DecodeRune and DecodeLastRune
 * return for valid and broken sequences, and how validity checks, rune counts, replacement and
 * encoding treat bytes that do not form a rune.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace talvor::base {
namespace {

TEST(UTF8, DecodeRuneFollowsGo) {
  struct Case {
    std::string in;
    Rune rune;
    std::size_t width;
  } cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xEF\xBF\xBD", 0xFFFD, 3},      // a real U+FFFD is valid
      {"\xC3", kRuneError, 1},          // truncated
      {"\xC0\x80", kRuneError, 1},      // overlong
      {"\xE0\x80\x80", kRuneError, 1},  // overlong
      {"\xED\xA0\x80", kRuneError, 1},  // surrogate half
      {"\xF4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\xFF", kRuneError, 1},
      {"\x80", kRuneError, 1},
      {"\xE2\x82", kRuneError, 1},
  };
  // Every invalid case expects width 1, so a caller stepping by width moves one byte past a bad
  // sequence; only the empty input gives width 0.
  for (const auto& c : cases) {
    Decoded d = DecodeRune(c.in);
    EXPECT_EQ(d.rune, c.rune) << c.in;
    EXPECT_EQ(d.width, c.width) << c.in;
  }
}

TEST(UTF8, DecodeLastRune) {
  EXPECT_EQ(DecodeLastRune("a\xE2\x82\xAC").rune, 0x20ACu);
  EXPECT_EQ(DecodeLastRune("a\xE2\x82\xAC").width, 3u);
  EXPECT_EQ(DecodeLastRune("a\x82\xAC").width, 1u);
  EXPECT_EQ(DecodeLastRune("a\x82\xAC").rune, kRuneError);
  EXPECT_EQ(DecodeLastRune("ab").rune, Rune('b'));
}

TEST(UTF8, ValidityCountsAndReplacement) {
  EXPECT_TRUE(ValidUTF8("h\xC3\xA9llo"));
  EXPECT_FALSE(ValidUTF8("h\xC3llo"));
  EXPECT_EQ(RuneCount("h\xC3\xA9llo"), 5u);
  // Each byte that does not start a valid rune counts as one rune, so two such bytes count as 2.
  EXPECT_EQ(RuneCount("\xFF\xFE"), 2u);
  EXPECT_EQ(ReplaceInvalidUTF8("a\xFF\xFE" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  EXPECT_EQ(EncodeRune(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(EncodeRune(0x1F600), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace talvor::base
