/*
 * Checks ApplyBoundaryHints end to end: each case puts one offset at the first byte after a join,
 * found by At, and compares the whole output. Cases follow the choices of BoundarySeparator in
 * order: marks already on the left, marks opening the right, too few words, conjunctions, starters
 * and the eight-word cap. They then cover the Arabic rules, offset sanitising and skipping, the
 * helpers, the exact word sets and the registry's NormalizeWithBoundaries.
 */
#include "normalize/boundary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "normalize/normalize.h"

namespace talvor::normalize {
namespace {

// The offset of the first byte of `word` in text (the text after the join).
std::size_t At(const std::string& text, std::string_view word) { return text.find(word); }

// join_before may hold several words so that its first occurrence is the join; a bare "we" in "and
// the results were good and we continued" would be found inside "were".
struct HintCase {
  std::string text;
  std::string join_before;  // the join sits right before the first occurrence of this
  std::string key;
  std::string want;
};

// Five words before "then" and four from it, with no punctuation: the base text for most cases.
const std::string kPart = "we finished the first part then we start again";

// For kPart in en, i counts we, finished, the, first and part, giving 5; k reaches 2 on "then we";
// part is no conjunction and then is a starter, so the result is ". ". With es the same counts
// meet no Spanish starter and 5 is under 8, so one space. In the newline case i is 3, so "\n\n "
// becomes one space. Eight words ending with theta reach the cap and break without a starter; drop
// alpha and i is 7, so one space.
TEST(BoundaryHints, Separators) {
  const HintCase cases[] = {
      {kPart, "then", "en", "we finished the first part. then we start again"},
      {kPart, "then", "", "we finished the first part. then we start again"},
      {kPart, "then", "it", "we finished the first part. then we start again"},
      // The left window already ends a sentence.
      {"we finished the first part. then we start", "then", "en", "we finished the first part. then we start"},
      {"we finished the first part? then we start", "then", "en", "we finished the first part? then we start"},
      {"we finished the first part! then we start", "then", "en", "we finished the first part! then we start"},
      // Nor one that ends a clause: no mark goes after the comma.
      {"we finished the first part, then we start", "then", "en", "we finished the first part, then we start"},
      {"we finished the first part; then we start", "then", "en", "we finished the first part; then we start"},
      {"we finished the first part: then we start", "then", "en", "we finished the first part: then we start"},
      // The right window opens with punctuation.
      {"we finished the first part , then we start", ", then", "en", "we finished the first part , then we start"},
      {"we finished the first part ) then we start", ") then", "en", "we finished the first part ) then we start"},
      {"we finished the first part \"then\" we start", "\"then", "en", "we finished the first part \"then\" we start"},
      // Three words on the left are too few; one word on the right is too few.
      {"the first part then we start again", "then", "en", "the first part then we start again"},
      {"we finished the first part then.", "then", "en", "we finished the first part then."},
      {"we finished the first part then", "then", "en", "we finished the first part then"},
      // The word before the join is a conjunction.
      {"and the results were good and we continued", "we continued", "en",
       "and the results were good and we continued"},
      // Without a starter eight words are needed.
      {"alpha beta gamma delta epsilon zeta eta theta iota kappa", "iota", "en",
       "alpha beta gamma delta epsilon zeta eta theta. iota kappa"},
      {"beta gamma delta epsilon zeta eta theta iota kappa", "iota", "en",
       "beta gamma delta epsilon zeta eta theta iota kappa"},
      // The left sentence starts after the last sentence mark.
      {"first. alpha beta gamma delta then we go", "then", "en", "first. alpha beta gamma delta. then we go"},
      {"first. alpha beta gamma then we go", "then", "en", "first. alpha beta gamma then we go"},
      // Each language its own sets.
      {"nosotros terminamos la primera parte entonces empezamos otra vez", "entonces", "es",
       "nosotros terminamos la primera parte. entonces empezamos otra vez"},
      {kPart, "then", "es", kPart},
      {"nous avons fini la partie alors nous recommençons", "alors", "fr",
       "nous avons fini la partie. alors nous recommençons"},
      {"nós terminamos a primeira parte agora vamos de novo", "agora", "pt",
       "nós terminamos a primeira parte. agora vamos de novo"},
      {"wir haben den ersten Teil fertig jetzt fangen wir an", "jetzt", "de",
       "wir haben den ersten Teil fertig. jetzt fangen wir an"},
      // The window's white space becomes the separator.
      {"one two three\n\n four five", "four", "en", "one two three four five"},
      // No hints for languages without sets, nor for an Arabic key on a Latin text.
      {kPart, "then", "ja", kPart},
      {kPart, "then", "ru", kPart},
      {kPart, "then", "ar", kPart},
  };
  for (const HintCase& c : cases) {
    // The offset is the first byte of join_before's first occurrence, where the right window
    // begins.
    const std::vector<std::size_t> offsets = {At(c.text, c.join_before)};
    EXPECT_EQ(ApplyBoundaryHints(c.text, c.key, offsets), c.want) << c.text << " [" << c.key << "]";
  }
}

// Each mark sits right after the single space, so w.right is the mark's first byte and
// OpensWithoutBreak keeps one space; replacing one space with one space leaves the text as it was.
TEST(BoundaryHints, RightWindowOpeningWithAMarkStaysOneSpace) {
  const std::string left = "alpha beta gamma delta epsilon zeta eta theta";
  for (const std::string mark : {"\"", "!", "'", ")", ",", ".", ":", ";", "?", "]", "}", "،", "؛",
                                 "؟"}) {
    const std::string text = left + " " + mark + "then we go";
    EXPECT_EQ(ApplyBoundaryHints(text, "en", std::vector<std::size_t>{left.size() + 1}), text)
        << mark;
  }
  // Other marks do not stop the break.
  for (const std::string mark : {"(", "[", "-", "\u00BF"}) {
    const std::string text = left + " " + mark + "then we go";
    // For these marks the right word is found past the mark, the eight left words hit the cap, and
    // the break goes before the mark.
    EXPECT_EQ(ApplyBoundaryHints(text, "en", std::vector<std::size_t>{left.size() + 1}),
              left + ". " + mark + "then we go")
        << mark;
  }
}

// Four left words before a starter give 4 < 6, so a comma; six give a full stop. With a
// non-starter, seven still give a comma and eight a full stop. A leading و counts as a word,
// making five, since only the last left word is checked against the conjunctions.
TEST(BoundaryHints, Arabic) {
  const std::string four = "ذهبت مع صديقي الكبير";
  const std::string six = "ذهبت مع صديقي الكبير الى السوق";
  const std::string eight = "ذهبت مع صديقي الكبير الى السوق القديم امس";
  const std::string seven = "مع صديقي الكبير الى السوق القديم امس";
  struct Case {
    std::string left, right, want_sep;
  } cases[] = {
      {four, "نحن نحب السوق", "، "},     // starter, 4 words
      {"و " + four, "نحن نحب السوق", "، "},  // 5 words
      {six, "نحن نحب السوق", ". "},      // starter, 6 words
      {four, "كان مغلقا", "، "},           // no starter: 4 to 7 words give a comma
      {seven, "كان مغلقا", "، "},
      {eight, "كان مغلقا", ". "},          // 8 words
      {"ذهبت مع صديقي", "نحن نحب السوق", " "},  // 3 words
      {four, "نحن.", " "},                 // one word on the right
      {"ذهبت مع صديقي الى", "نحن نحب السوق", " "},  // ends with a conjunction
      {four + ".", "نحن نحب السوق", " "},
      {six + "،", "نحن نحب السوق", " "},  // already a comma: not "،، "
      {eight + ",", "كان مغلقا", " "},
  };
  for (const Case& c : cases) {
    const std::string text = c.left + " " + c.right;
    // The byte after the one space: the first byte of the right text.
    const std::vector<std::size_t> offsets = {c.left.size() + 1};
    EXPECT_EQ(ApplyBoundaryHints(text, "ar", offsets), c.left + c.want_sep + c.right) << text;
  }
}

// Sanitising leaves only join from {0, join, join, length, length + 9}; {0, length} leaves nothing
// and the text comes back untouched, as it does with no offsets.
TEST(BoundaryHints, OffsetsOutsideOrRepeatedAreIgnored) {
  const std::size_t join = At(kPart, "then");
  const std::string want = "we finished the first part. then we start again";
  EXPECT_EQ(ApplyBoundaryHints(kPart, "en", std::vector<std::size_t>{0, join, join, kPart.size(),
                                                                      kPart.size() + 9}),
            want);
  EXPECT_EQ(ApplyBoundaryHints(kPart, "en", std::vector<std::size_t>{0, kPart.size()}), kPart);
  EXPECT_EQ(ApplyBoundaryHints(kPart, "en", {}), kPart);
}

// Both offsets fall in one three-space gap: the first yields the window, the second lies after its
// start and up to its right end and is skipped, and the whole gap becomes ". ".
TEST(BoundaryHints, SecondOffsetInOneWindowIsSkipped) {
  const std::string text = "we finished the first part   then we start again";
  const std::size_t join = At(text, "then");
  EXPECT_EQ(ApplyBoundaryHints(text, "en", std::vector<std::size_t>{join - 1, join}),
            "we finished the first part. then we start again");
}

// Inside "then", and right after the comma of "delta,then" (byte 23), neither side has white
// space, so the gap is empty and nothing is inserted.
TEST(BoundaryHints, OffsetInsideAWordSplitsNothing) {
  const std::size_t inside = At(kPart, "then") + 2;
  EXPECT_EQ(ApplyBoundaryHints(kPart, "en", std::vector<std::size_t>{inside}), kPart);
  EXPECT_EQ(ApplyBoundaryHints("alpha beta gamma delta,then we go", "en",
                               std::vector<std::size_t>{23}),
            "alpha beta gamma delta,then we go");
}

// Counts read the text as given, so the mark added at the first join does not end the left run of
// the second: that run goes from "it" back past "then" to the cap of 8, and "now" is a starter.
TEST(BoundaryHints, SeveralJoins) {
  const std::string text = "we finished the first part then we start again and we looked at it now we go";
  const std::vector<std::size_t> offsets = {At(text, "then"), At(text, "now")};
  EXPECT_EQ(ApplyBoundaryHints(text, "en", offsets),
            "we finished the first part. then we start again and we looked at it. now we go");
}

// "ab  cd" at 3 or at 4 gives {1, 4}; "   x" has no non-space rune before the offset, so left is
// -1; "x   " has none after it, so right is the length, 4; U+3000 is three bytes, skipped whole
// from offset 5 back to 2.
TEST(BoundaryHints, Helpers) {
  EXPECT_EQ(SanitizeBoundaryOffsets(std::vector<std::size_t>{5, 0, 3, 3, 10, 100}, 10),
            (std::vector<std::size_t>{3, 5}));
  struct WindowCase {
    std::string text;
    std::size_t offset;
    std::ptrdiff_t left;
    std::size_t right;
  } windows[] = {
      {"ab  cd", 3, 1, 4}, {"ab  cd", 4, 1, 4}, {"é  x", 3, 1, 4},
      {"   x", 2, -1, 3},  {"x   ", 2, 0, 4},   {"ab\u3000cd", 5, 1, 5},
  };
  for (const WindowCase& w : windows) {
    const TrimWindow got = BoundaryTrimWindow(w.text, w.offset);
    EXPECT_EQ(got.left, w.left) << w.text << " @" << w.offset;
    EXPECT_EQ(got.right, w.right) << w.text << " @" << w.offset;
  }
  EXPECT_TRUE(SupportsBoundaryHints("hello", "en"));
  EXPECT_TRUE(SupportsBoundaryHints("hello", "it"));
  EXPECT_TRUE(SupportsBoundaryHints("hello", ""));
  // Cyrillic text has no Latin letter, so en gets no hints.
  EXPECT_FALSE(SupportsBoundaryHints("привет", "en"));
  EXPECT_FALSE(SupportsBoundaryHints("hello", "ja"));
  EXPECT_FALSE(SupportsBoundaryHints("hello", "ar"));
  // ar needs an Arabic letter, and one is enough in mixed text.
  EXPECT_TRUE(SupportsBoundaryHints("hello كتاب", "ar"));
  EXPECT_TRUE(ConjunctionWords("it").Contains("and"));
  EXPECT_TRUE(ConjunctionWords("ar").Contains("علي"));
  EXPECT_TRUE(SentenceStarterWords("pt").Contains("nós"));
  // 19 entries each, as many as listed, so no listed word repeats.
  EXPECT_EQ(ConjunctionWords("ar").size(), 19u);
  EXPECT_EQ(SentenceStarterWords("ar").size(), 19u);
}

// Equal sizes, together with every listed word being found, mean each set holds exactly the listed
// words.
TEST(BoundaryHints, WordSetsAreExact) {
  struct Sets {
    const char* key;
    std::vector<std::string_view> conjunctions, starters;
  } sets[] = {
      {"en",
       {"and", "or", "but", "so", "the", "a", "an", "to", "of", "for", "with", "in", "on"},
       {"i", "we", "you", "it", "this", "that", "then", "now", "well", "okay", "ok"}},
      {"es",
       {"y", "o", "pero", "que", "de", "la", "el", "los", "las", "para", "por", "con", "en"},
       {"yo", "nosotros", "esto", "entonces", "ahora", "bueno", "ok", "voy", "quiero"}},
      {"fr",
       {"et", "ou", "mais", "que", "de", "la", "le", "les", "pour", "avec", "dans"},
       {"je", "nous", "alors", "maintenant", "bon"}},
      {"pt",
       {"e", "ou", "mas", "que", "de", "a", "o", "os", "as", "para", "por", "com", "em"},
       {"eu", "nós", "então", "agora", "bom", "vou"}},
      {"de",
       {"und", "oder", "aber", "dass", "die", "der", "das", "mit", "für", "in", "zu"},
       {"ich", "wir", "dann", "jetzt", "also", "gut"}},
      {"ar",
       {"و", "او", "أو", "لكن", "بل", "في", "على", "علي", "من", "الى", "إلى", "عن", "مع", "هذا",
        "هذه", "ذلك", "تلك", "الذي", "التي"},
       {"انا", "أنا", "نحن", "انت", "أنت", "اليوم", "الان", "الآن", "لكن", "اذا", "إذا", "ليش",
        "لماذا", "ما", "هذا", "هذه", "هو", "هي", "موضوعي"}},
  };
  for (const Sets& s : sets) {
    const WordSet& conj = ConjunctionWords(s.key);
    const WordSet& start = SentenceStarterWords(s.key);
    EXPECT_EQ(conj.size(), s.conjunctions.size()) << s.key;
    EXPECT_EQ(start.size(), s.starters.size()) << s.key;
    for (std::string_view w : s.conjunctions) EXPECT_TRUE(conj.Contains(w)) << s.key << " " << w;
    for (std::string_view w : s.starters) EXPECT_TRUE(start.Contains(w)) << s.key << " " << w;
  }
  // Every other key reads the English sets.
  for (const char* key : {"", "it", "ja"}) {
    // Keys without sets of their own return the very objects of en, compared by address.
    EXPECT_EQ(&ConjunctionWords(key), &ConjunctionWords("en")) << key;
    EXPECT_EQ(&SentenceStarterWords(key), &SentenceStarterWords("en")) << key;
  }
}

// Through the registry the break comes with capitals and a final period; en-US and auto get it, ja
// does not.
TEST(BoundaryHints, ThroughTheRegistry) {
  const Registry& r = DefaultRegistry();
  const std::vector<std::size_t> offsets = {At(kPart, "then")};
  EXPECT_EQ(r.NormalizeWithBoundaries(kPart, "en-US", offsets),
            "We finished the first part. Then we start again.");
  EXPECT_EQ(r.NormalizeWithBoundaries(kPart, "auto", offsets),
            "We finished the first part. Then we start again.");
  EXPECT_EQ(r.NormalizeWithBoundaries(kPart, "ja", offsets),
            "We finished the first part then we start again.");
  // Offsets count from the start of the text as given, leading white space included.
  const std::string padded = "  " + kPart;
  EXPECT_EQ(r.NormalizeWithBoundaries(padded, "en", std::vector<std::size_t>{At(padded, "then")}),
            "We finished the first part. Then we start again.");
  // Text that is only white space, or empty, normalizes to empty whatever the offsets.
  EXPECT_EQ(r.NormalizeWithBoundaries("   ", "en", std::vector<std::size_t>{1, 2}), "");
  EXPECT_EQ(r.NormalizeWithBoundaries("", "ar", std::vector<std::size_t>{0, 1}), "");
}

}  // namespace
}  // namespace talvor::normalize
