/*
 * Checks the replacement layers end to end: whole-word matching, case folding, first-rule-wins
 * order, a single pass per layer, the global layer feeding the mode layer, invalid bytes, and the
 * dropping of disabled rules. Most cases sit in one table run through ApplyReplacements. Separate
 * tests call applyLayer directly where one layer's behaviour must be isolated.
 */
#include "processing/replacements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvor::processing {
namespace {

using Rules = std::vector<Replacement>;

// Makes enabled rules the default, so most cases read as R(from, to) and only disabled ones pass a
// third argument.
Replacement R(std::string from, std::string to, bool disabled = false) {
  return Replacement{std::move(from), std::move(to), disabled};
}

// In "matches never overlap", "aa" fails at position 0 because the third "a" is a word character
// right after it. Positions 1 and 2 are never tried because the rune before them is a letter. "a
// a" needs a space that "aaa" lacks.
TEST(ApplyReplacementsTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    Rules global;
    Rules mode;
    std::string want;
  } cases[] = {
      {"whole word", "we run k8s daily", {R("k8s", "Kubernetes")}, {}, "we run Kubernetes daily"},
      {"digit neighbour is no boundary", "we run k8sx daily", {R("k8s", "Kubernetes")}, {},
       "we run k8sx daily"},
      {"prefix of a word", "category", {R("cat", "dog")}, {}, "category"},
      {"suffix of a word", "bobcat", {R("cat", "dog")}, {}, "bobcat"},
      {"apostrophe is a boundary", "the cat's toy", {R("cat", "dog")}, {}, "the dog's toy"},
      {"case ignored, To as written", "Cat and CAT", {R("cat", "dog")}, {}, "dog and dog"},
      {"punctuation and hyphens are boundaries", "cat-cat_cat.(cat)", {R("cat", "dog")}, {},
       "dog-dog_dog.(dog)"},
      {"first rule wins: long first", "new york",
       {R("new york", "New York"), R("new", "NEW")}, {}, "New York"},
      {"first rule wins: short first", "new york",
       {R("new", "NEW"), R("new york", "New York")}, {}, "NEW york"},
      {"To holding From applies once per occurrence", "AI helps. ai too",
       {R("AI", "AI assistant")}, {}, "AI assistant helps. AI assistant too"},
      {"disabled rule", "cat", {R("cat", "dog", true)}, {}, "cat"},
      {"blank From", "a  b", {R("  ", "X"), R("", "Y")}, {}, "a  b"},
      {"later rule after a disabled one", "cat", {R("cat", "dog", true), R("cat", "cow")}, {},
       "cow"},
      {"mode layer sees the global output", "we use k8s",
       {R("k8s", "Kubernetes")}, {R("kubernetes", "K8s cluster")}, "we use K8s cluster"},
      {"mode layer can undo a global rule", "teh end", {R("teh", "the")}, {R("the", "teh")},
       "teh end"},
      {"non-ASCII fold", "ÉCOLE ouverte", {R("école", "school")}, {}, "school ouverte"},
      {"non-ASCII letters are no boundary", "garçon", {R("gar", "X")}, {}, "garçon"},
      {"untrimmed From counts its spaces", "x. b  c", {R(" b ", "-")}, {}, "x.- c"},
      {"Kelvin sign folds to k", "\u212A8s", {R("k8s", "Kubernetes")}, {}, "Kubernetes"},
      {"From longer than the rest of the text", "ca", {R("cat", "dog")}, {}, "ca"},
      {"empty text", "", {R("cat", "dog")}, {}, ""},
      {"no rules", "cat", {}, {}, "cat"},
      {"matches never overlap", "aaa", {R("a a", "X"), R("aa", "Y")}, {}, "aaa"},
      {"adjacent matches", "cat cat", {R("cat", "dog")}, {}, "dog dog"},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide the rest; the case name is
  // printed beside any mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyReplacements(c.text, c.global, c.mode), c.want) << c.name;
  }
}

// After "one" is replaced, the scan resumes in the input at " two", so "three" comes from the
// input word and not from the "two" the first rule just wrote.
TEST(ApplyReplacementsTest, ReplacedTextIsNotScannedAgainByTheSameLayer) {
  // The second rule would match the first rule's output if the layer rescanned it.
  const Rules rules = {R("one", "two words"), R("two", "three")};
  EXPECT_EQ(applyLayer("one two", rules), "two words three");
}

// All 200 "c" rules land in the same first-rune bucket. "c199" is not taken by "c1" or "c19",
// because a digit follows them. "c200" has no rule. "Cat" folds like "cat", and the earlier rule
// wins.
TEST(ApplyReplacementsTest, ManyRulesSharingAFirstLetterKeepListOrder) {
  Rules rules;
  for (int i = 0; i < 200; ++i) rules.push_back(R("c" + std::to_string(i), "x" + std::to_string(i)));
  rules.push_back(R("cat", "first"));
  rules.push_back(R("Cat", "second"));
  EXPECT_EQ(applyLayer("c7 cat c199 c200", rules), "x7 first x199 c200");
}

// A lone 0xFF byte comes out as the three-byte U+FFFD, and the test expects it to act as a
// boundary before "cat".
TEST(ApplyReplacementsTest, InvalidBytesReadAsReplacementCharacters) {
  EXPECT_EQ(applyLayer("cat \xff", {R("cat", "dog")}), "dog \xEF\xBF\xBD");
  // The literal is split because a hex escape would otherwise also consume the hex digits "ca"
  // that follow it.
  EXPECT_EQ(applyLayer("\xff" "cat", {R("cat", "dog")}), "\xEF\xBF\xBD" "dog");
}

// Disabled rules are dropped from both lists before either layer runs.
TEST(ApplyConfiguredReplacementsTest, OnlyEnabledRulesOfBothLists) {
  const Rules global = {R("alpha", "A", true), R("beta", "B")};
  const std::vector<mode::Replacement> mode_rules = {{"gamma", "G", true}, {"delta", "D", false}};
  EXPECT_EQ(ApplyConfiguredReplacements("alpha beta gamma delta", global, mode_rules),
            "alpha B gamma D");
}

TEST(ActiveModeReplacementsTest, KeepsEnabledRulesInOrder) {
  mode::Mode m;
  m.replacements = {{"a", "1", false}, {"b", "2", true}, {"c", "3", false}};
  EXPECT_EQ(activeModeReplacements(m), (Rules{R("a", "1"), R("c", "3")}));
}

}  // namespace
}  // namespace talvor::processing
