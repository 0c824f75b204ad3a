#include "chunk/words.h"

#include <gtest/gtest.h>

namespace talvor::chunk {
namespace {

TEST(NormalizeWord, TrimsPunctuationAndSymbolsAndLowerCases) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"Hello,", "hello"},
      {"(Right!)", "right"},
      {"that's", "that's"},      // inner punctuation stays
      {"That's.", "that's"},
      {"$100", "100"},           // symbols are trimmed too
      {"+=", ""},
      {"-", ""},
      {"\xE2\x80\x93", ""},      // en dash
      {"\xE2\x80\x9E" "Stra\xC3\x9F" "e\xE2\x80\x9C", "stra\xC3\x9F" "e"},  // „Straße“
      {"\xC2\xAB\xC3\x87" "a\xC2\xBB", "\xC3\xA7" "a"},                    // «Ça»
      {"\xC3\x89" "COLE", "\xC3\xA9" "cole"},                              // ÉCOLE
      {"\xE2\x82\xAC" "5", "5"},                                           // €5
      {"word\xFF", "word"},      // an invalid byte reads as U+FFFD, a symbol
      {"1984", "1984"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeWord(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace talvor::chunk
