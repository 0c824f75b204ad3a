/*
 * Tests how StitchWithHints joins consecutive transcripts of overlapping windows. A run of words
 * shared at a join is kept once, and the earlier text's spelling wins. Words are compared ignoring
 * case, edge punctuation and words made only of dashes. Each result also lists, for every text
 * that added words, the byte offset in the final text where those words begin. Cases cover the
 * twenty-word cap, re-spacing after an overlap and Unicode word separators.
 */
#include "chunk/stitch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"

namespace talvor::chunk {
namespace {

// One expectation: the input texts in order, the joined text wanted and the offsets wanted; name
// labels failures.
struct Case {
  const char* name;
  std::vector<std::string> texts;
  std::string text;
  std::vector<std::size_t> offsets;
};

// Compares text and offsets separately, so a failure shows which of the two differs.
void ExpectStitch(const Case& c) {
  Stitched got = StitchWithHints(c.texts);
  EXPECT_EQ(got.text, c.text) << c.name;
  EXPECT_EQ(got.offsets, c.offsets) << c.name;
}

TEST(StitchWithHints, Joins) {
  // Offsets are byte positions in the final text. "so we went to the store and" is 27 bytes, so
  // "bought" starts at 28, after the joining space. A text that adds nothing adds no offset. In
  // the last case "b c" is found across the earlier join of "a b" and "c", giving offsets 4 and 6.
  const Case cases[] = {
      {"empty list", {}, "", {}},
      {"single text is trimmed", {"  hello world \n"}, "hello world", {}},
      {"overlap of three words",
       {"so we went to the store and", "the store and bought milk"},
       "so we went to the store and bought milk",
       {28}},
      {"overlap ignores case and punctuation; earlier spelling kept",
       {"I think that's right.", "That's right. And then"},
       "I think that's right. And then",
       {22}},
      {"no overlap", {"alpha beta", "gamma delta"}, "alpha beta gamma delta", {11}},
      {"no overlap keeps both texts as they are",
       {"alpha\nbeta", "gamma  delta"},
       "alpha\nbeta gamma  delta",
       {11}},
      {"longest overlap wins",
       {"one and one and", "one and one and two"},
       "one and one and two",
       {16}},
      {"next text wholly inside the overlap adds nothing and re-spaces",
       {"we  went to the\tstore and", "store and"},
       "we went to the store and",
       {}},
      {"three texts give two ascending offsets",
       {"one two three four", "three four five six", "five six seven"},
       "one two three four five six seven",
       {19, 28}},
      {"overlap spans an earlier join",
       {"a b", "c", "b c d"},
       "a b c d",
       {4, 6}},
  };
  for (const auto& c : cases) ExpectStitch(c);
}

TEST(StitchWithHints, OverlapIsCountedOverWordsThatNormaliseToSomething) {
  // Dashes before or inside the matched words are dropped along with the overlap. A dash after it
  // is kept as new text, as "- bought" at offset 14.
  const Case cases[] = {
      {"leading dashes go with the overlap",
       {"we went to the store and", "- \xE2\x80\x93 the store and bought"},
       "we went to the store and bought",
       {25}},
      {"a dash inside the overlap goes with it",
       {"the store and", "the - store and bought"},
       "the store and bought",
       {14}},
      {"a dash after the overlap is new text",
       {"the store and", "store and - bought"},
       "the store and - bought",
       {14}},
      {"dash and overlap only: nothing added",
       {"a b c", "- b c"},
       "a b c",
       {}},
      {"a text of dashes shares no words", {"a b", "- -"}, "a b - -", {4}},
  };
  for (const auto& c : cases) ExpectStitch(c);
}

TEST(StitchWithHints, OverlapIsCappedAtTwentyWords) {
  // prev is 74 bytes. The second text repeats all 25 words, but only 20 may overlap, so 5 "la"
  // plus "end" are appended at offset 75.
  std::string prev = base::Repeat("la ", 24) + "la";  // 25 words
  Stitched got = StitchWithHints(std::vector<std::string>{prev, prev + " end"});
  // 20 of the 25 repeated words are dropped, 5 remain.
  EXPECT_EQ(got.text, base::Repeat("la ", 30) + "end");
  EXPECT_EQ(got.offsets, std::vector<std::size_t>{prev.size() + 1});
}

// Offsets refer to the final text after trimming and re-spacing: "alpha  beta" shrinks to 10
// bytes, so "gamma" moves from 12 to 11. Texts without words add neither text nor an offset.
TEST(StitchWithHints, OffsetsMatchTheFinalText) {
  const Case cases[] = {
      // A later overlap re-spaces the text; the earlier offset still points at "gamma".
      {"earlier offset after re-spacing",
       {"alpha  beta", "gamma delta", "delta epsilon"},
       "alpha beta gamma delta epsilon",
       {11, 23}},
      {"leading space of the first text", {"  alpha", "beta"}, "alpha beta", {6}},
      {"texts without words are left out",
       {"", "alpha", " \n ", "beta", ""},
       "alpha beta",
       {6}},
  };
  for (const auto& c : cases) ExpectStitch(c);
}

// The German quotes are trimmed, so "zum laden," matches „zum Laden“. Each offset must begin the
// appended words and follow a space.
TEST(StitchWithHints, OffsetsStartTheAppendedText) {
  std::vector<std::string> texts = {"Erst gingen wir \xE2\x80\x9E" "zum Laden\xE2\x80\x9C",
                                    "zum laden, und dann", "dann nach Hause", "ganz anders"};
  Stitched got = StitchWithHints(texts);
  EXPECT_EQ(got.text,
            "Erst gingen wir \xE2\x80\x9E" "zum Laden\xE2\x80\x9C und dann nach Hause ganz anders");
  ASSERT_EQ(got.offsets.size(), 3u);
  const char* starts[] = {"und dann nach", "nach Hause", "ganz anders"};
  for (std::size_t i = 0; i < got.offsets.size(); ++i) {
    EXPECT_TRUE(base::HasPrefix(std::string_view(got.text).substr(got.offsets[i]), starts[i])) << i;
    EXPECT_EQ(got.text[got.offsets[i] - 1], ' ') << i;
  }
}

// The overlap join is re-spaced, giving "to the store and" with "and" at offset 13.
TEST(StitchWithHints, WordsAreSeparatedByUnicodeSpace) {
  // U+00A0 and U+3000 separate words as Go's white space does; U+200B does not.
  ExpectStitch({"no-break space",
                {"to the\xC2\xA0store", "the store\xE3\x80\x80" "and"},
                "to the store and",
                {13}});
  // Here the joined form stays one word that matches neither "the" nor "store", so both texts are
  // kept whole and "the" starts at 10.
  ExpectStitch({"zero-width space joins",
                {"the store", "the\xE2\x80\x8Bstore now"},
                "the store the\xE2\x80\x8Bstore now",
                {10}});
}

}  // namespace
}  // namespace talvor::chunk
