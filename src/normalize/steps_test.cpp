/*
 * Table tests for the twelve shared steps, one test per step, each case giving an input and the
 * output expected from that step alone. ExpectStep runs a plain step function over its cases and
 * labels a failure with the input, while protected terms go through a lambda that binds the table.
 * The last test fixes the count and order of SharedSteps by sending one sample through each index.
 */
#include "normalize/steps.h"

#include <gtest/gtest.h>

#include <string>

namespace talvor::normalize {
namespace {

struct StepCase {
  std::string in;
  std::string want;
};

void ExpectStep(std::string (*step)(std::string), std::initializer_list<StepCase> cases) {
  for (const StepCase& c : cases) EXPECT_EQ(step(c.in), c.want) << "input: " << c.in;
}

TEST(Steps, NormalizeInternalWhitespace) {
  // No-break space, ideographic space and line separator all count as white space and collapse
  // into one space, while an invalid byte is kept as text.
  ExpectStep(NormalizeInternalWhitespace,
             {
                 {"  a \t b\n\nc  ", "a b c"},
                 {"a\u00A0\u3000\u2028b", "a b"},
                 {"a\u200Bb", "a\u200Bb"},  // zero-width space is no white space
                 {"a\xff  b", "a\xff b"},
                 {"already clean", "already clean"},
                 {"", ""},
                 {" \n ", ""},
             });
}

TEST(Steps, SplitLowerUpperBoundaries) {
  // ß is lower case, so it splits from É; a digit, a title-case letter or an invalid byte next to
  // the letter is no lower-to-upper boundary.
  ExpectStep(SplitLowerUpperBoundaries,
             {
                 {"helloWorld", "hello World"},
                 {"iPhone", "i Phone"},
                 {"abcDefGhi", "abc Def Ghi"},
                 {"HTTPServer", "HTTPServer"},
                 {"straßeÉcole", "straße École"},
                 {"a1B", "a1B"},
                 {"a\u01C5", "a\u01C5"},  // ǅ is title case, not upper case
                 {"a\xff" "B", "a\xff" "B"},
             });
}

TEST(Steps, NormalizeProtectedTerms) {
  // Pieces split by a space, hyphen or comma are joined and lose what lay between them; a word
  // that only starts with a key, or a pair whose join is no key, is left as it is.
  auto step = [](std::string t) { return NormalizeProtectedTerms(std::move(t), ProtectedTerms()); };
  const StepCase cases[] = {
      {"tal vor", "Talvor"},
      {"Tal-vor", "Talvor"},
      {"TALVOR", "Talvor"},
      {"talvur is great", "Talvor is great"},
      {"I use tolvarn.", "I use Talvor."},
      {"(talvor)", "(Talvor)"},
      {"tal, vor works", "Talvor works"},  // whatever lies between the pieces goes
      {"tal vor vor", "Talvor vor"},
      {"talvors and tal", "talvors and tal"},
      {"tal vorx", "tal vorx"},
      {"TolVarn tal vor", "Talvor Talvor"},
      {"", ""},
  };
  for (const StepCase& c : cases) EXPECT_EQ(step(c.in), c.want) << "input: " << c.in;
}

TEST(Steps, NormalizeRepeatedPunctuation) {
  // Two or three stops stay and only a fourth and later go; stops with spaces between them form no
  // run, and the Arabic comma and semicolon are outside the single-mark list.
  ExpectStep(NormalizeRepeatedPunctuation,
             {
                 {"wait for it.....", "wait for it..."},
                 {"....", "..."},
                 {"..", ".."},
                 {"so..", "so.."},
                 {"what??", "what?"},
                 {"no!!!", "no!"},
                 {",,;;::", ",;:"},
                 {"لماذا؟؟", "لماذا؟"},
                 {"،،؛؛", "،،؛؛"},  // the Arabic comma and semicolon stay
                 {"?!?!", "?!?!"},
                 {"--", "--"},
                 {"a. . .", "a. . ."},
             });
}

TEST(Steps, NormalizePostPunctuationSpacing) {
  // A capital on only one side of a stop gets the space ("U.s"); a comma with nothing or a bracket
  // before it gets none, and the Arabic comma keeps digits together as the Latin one does.
  ExpectStep(NormalizePostPunctuationSpacing,
             {
                 {"hello,world", "hello, world"},
                 {"wait.Then", "wait. Then"},
                 {"hello, world", "hello, world"},
                 {"wait...what", "wait...what"},
                 {"1,000", "1,000"},
                 {"10:30", "10:30"},
                 {"3.14", "3.14"},
                 {"U.S.A", "U.S.A"},
                 {"U.s", "U. s"},
                 {"a;b a!b a?b x:1", "a; b a! b a? b x: 1"},
                 {"a.1 1.a", "a. 1 1. a"},
                 {"كلمة،كلمة 1،5", "كلمة، كلمة 1،5"},
                 {"لماذا؟نعم", "لماذا؟ نعم"},
                 {",a a, (a),b", ",a a, (a),b"},
                 {"1;2", "1; 2"},
             });
}

TEST(Steps, CollapseAdjacentDuplicateWords) {
  // A duplicate that differs in case or follows other punctuation still goes with the text
  // between, so "end. End" becomes "end"; double spaces are collapsed only when a word was
  // dropped.
  ExpectStep(CollapseAdjacentDuplicateWords,
             {
                 {"the the cat", "the cat"},
                 {"No, no, we stay", "No, we stay"},
                 {"the end. End of it", "the end of it"},
                 {"THE the The x", "THE x"},
                 {"it's it's fine", "it's fine"},
                 {"the the  cat", "the cat"},
                 {"no  change here", "no  change here"},  // nothing dropped: spacing as it came
                 {"", ""},
             });
}

TEST(Steps, PunctuateLeadingDiscourseMarker) {
  // A tab counts as the space that must follow the marker, and the comma goes before it; a marker
  // that is not the first word, or is followed by punctuation or nothing, is left alone.
  ExpectStep(PunctuateLeadingDiscourseMarker,
             {
                 {"okay let's start", "okay, let's start"},
                 {"okay", "okay"},
                 {"okay, fine then", "okay, fine then"},
                 {"Well we tried", "Well, we tried"},
                 {"OK go", "OK, go"},
                 {"bueno vamos", "bueno, vamos"},
                 {"now\tthen", "now,\tthen"},
                 {"Okay. So we start", "Okay. So we start"},
                 {"nowhere to go", "nowhere to go"},
                 {"so okay then", "so okay then"},
             });
}

TEST(Steps, EnsureTerminalSentencePunctuation) {
  // Two words are too few, and a final ?!, quote, comma or invalid byte is no letter or digit, so
  // nothing is added; the Arabic and Cyrillic samples get no stop while "ok so نعم" does, and
  // outer spaces are trimmed first.
  ExpectStep(EnsureTerminalSentencePunctuation,
             {
                 {"hello world", "hello world"},
                 {"hello big world", "hello big world."},
                 {"is it done?!", "is it done?!"},
                 {"he said \"yes\"", "he said \"yes\""},
                 {"go to page 3", "go to page 3."},
                 {"a b c,", "a b c,"},
                 {"  a b c  ", "a b c."},
                 {"مرحبا كيف حالك", "مرحبا كيف حالك"},
                 {"привет как дела", "привет как дела"},
                 {"ok so نعم", "ok so نعم."},
                 {"one two \xff", "one two \xff"},
                 {"", ""},
             });
}

TEST(Steps, CapitalizeSentenceStarts) {
  // A quote, bracket, ¿, digit or invalid byte before the first letter clears the start, so that
  // letter stays as it is; ǆ becomes the upper-case Ǆ, not the title-case ǅ.
  ExpectStep(CapitalizeSentenceStarts,
             {
                 {"hello. world! again? yes", "Hello. World! Again? Yes"},
                 {"U.S. then", "U.S. then"},
                 {"e.g. this", "E.G. this"},
                 {"\"quoted\" text", "\"quoted\" text"},
                 {"(aside) more", "(aside) more"},
                 {"¿qué pasa?", "¿qué pasa?"},
                 {"3 apples. ok", "3 apples. Ok"},
                 {"élan vital", "Élan vital"},
                 {"привет. мир", "Привет. Мир"},
                 {"مرحبا. hello", "مرحبا. Hello"},
                 {"hi.\xffok", "Hi.\xffok"},
                 {"wait...   what", "Wait...   What"},
                 {"ǆungla", "Ǆungla"},
             });
}

TEST(Steps, SharedStepsAreTwelveInOrder) {
  const std::vector<StepPtr> steps = SharedSteps();
  ASSERT_EQ(steps.size(), 12u);
  // The second step splits a camel-cased word; the third then sees two words.
  EXPECT_EQ(steps[1]->Apply("talVor"), "tal Vor");
  EXPECT_EQ(steps[2]->Apply("tal Vor"), "Talvor");
  // One sample per remaining index pins each step to its place in the list.
  EXPECT_EQ(steps[0]->Apply(" a  b "), "a b");
  EXPECT_EQ(steps[3]->Apply("a!!"), "a!");
  EXPECT_EQ(steps[4]->Apply("a,b"), "a, b");
  EXPECT_EQ(steps[5]->Apply("a a"), "a");
  EXPECT_EQ(steps[6]->Apply("x y z x y z"), "x y z");
  EXPECT_EQ(steps[7]->Apply("a b c d e f a b c d e"), "a b c d e f");
  EXPECT_EQ(steps[8]->Apply("thank you thank you"), "thank you");
  EXPECT_EQ(steps[9]->Apply("okay go"), "okay, go");
  EXPECT_EQ(steps[10]->Apply("a b c"), "a b c.");
  EXPECT_EQ(steps[11]->Apply("a b"), "A b");
}

}  // namespace
}  // namespace talvor::normalize
