/*
 * Table tests for PrepareSmartPaste, each case naming the rule it shows, plus tests of the
 * lower-casing walk on its own. Every context but one is built supported through At.
 */
#include "smartpaste/prepare.h"

#include <gtest/gtest.h>

namespace talvor::smartpaste {
namespace {

// PrepareSmartPaste never reads the selection field, so the "Blue" case depends only on After.
PasteContext At(std::string before, std::string after, std::int64_t selection = 0) {
  return PasteContext{std::move(before), std::move(after), selection, true};
}

// Traced for "Über" between "für" and "straße": r before the caret is a letter and no terminator,
// so Ü becomes ü, and letters on both sides give " über ".
TEST(PrepareSmartPasteTest, Table) {
  struct Case {
    const char* name;
    std::string text;
    PasteContext ctx;
    std::string want;
  } cases[] = {
      {"mid-sentence: lower-cased, final mark dropped", "Brown fox.", At("e quick ", ""), "brown fox"},
      {"after a full stop: a space, text as it is", "How are you?", At("Hello.", ""), " How are you?"},
      {"between two words: spaces on both sides", "Insert", At("word", "next"), " insert "},
      {"the duplicate full stop goes", "Done.", At("It is.", ". More"), " Done"},
      {"after a parenthesis: mid-sentence, no space", "Note", At("Note (", ""), "note"},
      {"a line feed ends the sentence, no space after it", "Milk.", At("Title\n", ""), "Milk."},
      {"first letter already lower-case, space before the caret", "42 dollars", At("price: ", ""),
       "42 dollars"},
      {"unsupported context: unchanged", "Brown fox.", PasteContext{"e quick ", "", 0, false},
       "Brown fox."},
      {"empty text", "", At("word", "next"), ""},
      {"selection: joined to what follows its end", "Blue", At("the ", "sky", 3), "blue "},
      // Beyond the examples: each rule on its own.
      {"only one terminator is dropped", "Really?!", At("so ", ""), "really?"},
      {"a carriage return also ends the sentence", "Next", At("one\r", ""), "Next"},
      {"a question mark before the caret ends the sentence", "Yes", At("Why?  ", ""), "Yes"},
      {"white space only before: not mid-sentence", "Hi.", At("   ", ""), "Hi."},
      {"the repeated mark goes with the space before it", "Wait, ", At("x ", ", then"), "wait"},
      {"a different mark stays", "Done.", At("ok.", "!"), " Done."},
      {"a quotation mark after: no trailing space", "Fine", At("is ", "\""), "fine"},
      {"a space after: none added", "Fine", At("is ", " more"), "fine"},
      {"text ending in punctuation before a word: no space", "so,", At("and ", "then"), "so,"},
      {"no word at the start of the text: no leading space", "(aside)", At("word", ""), "(aside)"},
      {"after a closing quotation mark: a space", "Then", At("said\u201D", ""), " then"},
      {"after an opening quotation mark: none", "Then", At("said \u201C", ""), "then"},
      {"after a hyphen: no space", "Based", At("cloud-", ""), "based"},
      {"non-ASCII letters lower-case and join", "Über", At("für", "straße"), " über "},
      {"digits count as word characters", "Item", At("x 3", "4"), " item "},
  };
  // EXPECT_EQ does not stop the loop, so every row runs, and the name tells which one failed.
  for (const auto& c : cases) {
    EXPECT_EQ(PrepareSmartPaste(c.text, c.ctx), c.want) << c.name;
  }
}

// Spaces, quotes and digits are neither cased nor letters, so the walk passes over them; "..." has
// no letter and comes back as it was.
TEST(LowercaseFirstCasedRuneTest, PassesOverUncasedCharactersUntilALetter) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"  \"Quote", "  \"quote"},
      {"3 Apples", "3 apples"},
      {"already Lower", "already Lower"},
      {"日本 Tokyo", "日本 Tokyo"},  // a letter without case ends the walk
      {"Éclair", "éclair"},
      {"...", "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(lowercaseFirstCasedRune(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace talvor::smartpaste
