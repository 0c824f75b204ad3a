/*
 * Table tests pin down segment joining, the character sets of the spacing rule, and exact-match
 * silence detection. Each failure prints its input, so the failing row can be identified.
 */
#include "transcribe/join.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace talvor::transcribe {
namespace {

// One row: the segments given to JoinSegments and the exact string expected back.
struct JoinCase {
  std::vector<std::string> texts;
  std::string want;
};

TEST(JoinSegments, Table) {
  // The rows cover empty and whitespace-only segments, closing punctuation pulled left, opening
  // marks pulling the next text right, U+FFFD and undecodable bytes suppressing the space, and
  // Unicode spaces removed by trimming.
  const std::vector<JoinCase> cases = {
      {{}, ""},
      {{"Hello", "world"}, "Hello world"},
      {{"Hello", "world."}, "Hello world."},
      {{"Hello", ", world"}, "Hello, world"},
      {{"Hello", "", "world"}, "Hello world"},
      {{"Hello", " \t\n ", "world"}, "Hello world"},
      {{"  Hello ", "\tworld \n"}, "Hello world"},
      {{"\xC2\xBF", "Qu\xC3\xA9"}, "\xC2\xBFQu\xC3\xA9"},       // ¿ + Qué
      {{"\xC2\xA1", "Hola"}, "\xC2\xA1Hola"},                   // ¡ + Hola
      {{"50", "%"}, "50%"},
      {{"(", "aside", ")"}, "(aside)"},
      {{"[", "x", "]"}, "[x]"},
      {{"{", "x", "}"}, "{x}"},
      {{"\"", "quoted", "\""}, "\"quoted\""},
      {{"'", "x", "'"}, "'x'"},
      {{"Wait", "!", "?", ";", ":"}, "Wait!?;:"},
      {{"a\xEF\xBF\xBD", "b"}, "a\xEF\xBF\xBD" "b"},  // a literal U+FFFD
      {{"a", "\xEF\xBF\xBD" "b"}, "a\xEF\xBF\xBD" "b"},
      {{"a\xFF", "b"}, "a\xFF" "b"},  // an undecodable byte reads as U+FFFD
      {{"a", "\xFF" "b"}, "a\xFF" "b"},
      {{"A", "\xE3\x80\x80" "B"}, "A B"},       // ideographic space trimmed
      {{"A\xC2\xA0", "B"}, "A B"},              // no-break space trimmed
      {{"", "  ", "only"}, "only"},
      {{"x", "-y"}, "x -y"},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(JoinSegments(c.texts), c.want) << ::testing::PrintToString(c.texts);
  }
}

TEST(NeedsSpaceBetween, ClosingAndOpeningCharacters) {
  for (char32_t next : std::u32string_view(U".,!?;:)]}\"'%")) {
    EXPECT_FALSE(NeedsSpaceBetween(U'a', next)) << static_cast<uint32_t>(next);
  }
  for (char32_t prev : std::u32string_view(U"([{\"'\u00BF\u00A1")) {
    EXPECT_FALSE(NeedsSpaceBetween(prev, U'a')) << static_cast<uint32_t>(prev);
  }
  // Punctuation suppresses the space only on its own side. A closing mark before a letter, or an
  // opening mark after one, still gets a space.
  EXPECT_TRUE(NeedsSpaceBetween(U'.', U'a'));
  EXPECT_TRUE(NeedsSpaceBetween(U'a', U'('));
  EXPECT_TRUE(NeedsSpaceBetween(U')', U'a'));
  EXPECT_TRUE(NeedsSpaceBetween(U'%', U'a'));
  // Non-ASCII white space on either side suppresses the space, as does U+FFFD in the prev
  // position.
  EXPECT_FALSE(NeedsSpaceBetween(U'a', U'\u2003'));
  EXPECT_FALSE(NeedsSpaceBetween(U'\u0085', U'a'));
  EXPECT_FALSE(NeedsSpaceBetween(U'\uFFFD', U'a'));
}

TEST(IsSilence, WholeTextOnly) {
  // Matching ignores case but must cover the whole text, so a placeholder followed by words counts
  // as speech.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"[BLANK_AUDIO]", true},
      {"[blank_audio]", true},
      {"(Music)", true},
      {"(music) yes", false},
      {"[BLANK_AUDIO] hello", false},
      {"music", false},
      {" ", false},  // the caller trims; only the empty text is silence
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(IsSilence(text), want) << text;
}

}  // namespace
}  // namespace talvor::transcribe
