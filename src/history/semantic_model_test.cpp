/*
 * Checks the local semantic model end to end. The tests cover how single words become terms, where
 * terms and pairs land in the 96 hashed slots, and how the vector is scaled. They also cover how
 * counts rank terms, that the stored vector and term forms read back exactly and reject malformed
 * text, and which reason text a result gets.
 */
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/semantic.h"
#include "history/semantic_model.h"

namespace talvor::history {
namespace {

using Terms = std::vector<std::string>;

TEST(SemanticTerms, Normalization) {
  struct Case {
    std::string word, want;
  };
  // "used" and "bedly" keep their endings because fewer than four bytes would stay in front.
  // "thens" only becomes a stop word after its suffix is stripped.
  for (const Case& c : std::vector<Case>{
           {"running", "runn"}, {"meeting", "meet"}, {"meetings", "meeting"},
           {"stories", "stor"}, {"others", "other"}, {"wanted", "want"},
           {"used", "used"}, {"bus", "bus"}, {"because", ""}, {"go", ""},
           {"  Reports ", "report"}, {"amazingly", "amaz"}, {"bedly", "bedly"},
           {"theirs", "their"}, {"thens", ""}, {"äää", "äää"},
       }) {
    EXPECT_EQ(NormalizeSemanticTerm(c.word), c.want) << c.word;
  }
  // The em dash, apostrophe and underscore split words, and "ärger" loses "er" because ä counts as
  // two bytes.
  EXPECT_EQ(SemanticAllTerms("The budget—budget's REVIEW, a Ärger_über 42x"),
            (Terms{"budget", "budget", "review", "ärg", "über", "42x"}));
  EXPECT_EQ(SemanticAllTerms("a an to, the!"), Terms{});
}

TEST(SemanticVector, SlotsSignsAndScale) {
  std::vector<double> one = SemanticVector("budget");
  ASSERT_EQ(one.size(), 96u);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(one[i], i == 8 ? -1.0 : 0.0) << i;

  const std::vector<double> two = SemanticVector("budget review");
  // 2.3025 is 1 for budget, 1 for review and 0.55 squared for their pair, each in a different
  // slot.
  const double len = std::sqrt(2.3025);
  for (int i = 0; i < 96; ++i) {
    const double want = i == 1 ? 1 / len : i == 8 ? -1 / len : i == 17 ? 0.55 / len : 0;
    EXPECT_DOUBLE_EQ(two[i], want) << i;
  }
  // The same terms in another order differ only in their pair feature.
  const std::vector<double> swapped = SemanticVector("review budget");
  int differing = 0;
  for (int i = 0; i < 96; ++i) {
    if (swapped[i] != two[i]) ++differing;
  }
  EXPECT_GT(differing, 0);
  // "review_budget" hashes to another slot, so the pair slot of "budget review" stays empty here.
  EXPECT_EQ(swapped[17], 0.0);
  EXPECT_EQ(SemanticVector("the and a"), std::vector<double>(96, 0.0));

  std::vector<double> empty;
  AddSemanticFeature(empty, "budget", 1);
  EXPECT_TRUE(empty.empty());
  std::vector<double> v(96, 0.0);
  AddSemanticFeature(v, "", 1);
  EXPECT_EQ(v, std::vector<double>(96, 0.0));
}

TEST(SemanticTerms, RankedAndTop) {
  const std::map<std::string, int> counts = {{"b", 2}, {"a", 2}, {"c", 3}, {"d", 1}};
  // a and b tie at 2 and keep byte order after c.
  EXPECT_EQ(RankedTerms(counts, 3), (Terms{"c", "a", "b"}));
  EXPECT_EQ(RankedTerms(counts, 0), Terms{});
  EXPECT_EQ(RankedTerms({}, 3), Terms{});
  EXPECT_EQ(SemanticTopTerms("plan budget plan review budget plan", 2),
            (Terms{"plan", "budget"}));
}

TEST(SemanticStoredForms, VectorsReadBackExactly) {
  std::vector<double> v = SemanticVector("quarterly budget review with the finance team");
  // Overwrites three slots with a tiny, a negative and a huge value, so the exponent and sign
  // forms must round-trip too.
  v[3] = 1e-7;
  v[4] = -0.1;
  v[5] = 1e21;
  std::vector<double> back;
  ASSERT_FALSE(DecodeSemanticVector(EncodeSemanticVector(v), back));
  EXPECT_EQ(back, v);
  ASSERT_FALSE(DecodeSemanticVector(" [ ] ", back));
  EXPECT_TRUE(back.empty());
  for (const char* bad : {"", "[", "[1,]", "[1 2]", "{}", "[\"1\"]", "[+1]", "[inf]", "[1]x",
                          "[0x10]"}) {
    EXPECT_TRUE(DecodeSemanticVector(bad, back)) << bad;
  }
  EXPECT_EQ(DecodeSemanticTerms(EncodeSemanticTerms({"a\"b", "über"})), (Terms{"a\"b", "über"}));
  EXPECT_EQ(EncodeSemanticTerms({}), "[]");
  EXPECT_EQ(DecodeSemanticTerms("not json"), Terms{});
  EXPECT_EQ(DecodeSemanticTerms("[1]"), Terms{});
}

TEST(SemanticReason, Texts) {
  // Only the first four match terms are shown.
  EXPECT_EQ(SemanticReason({"a", "b", "c", "d", "e"}, 0, 1), "Related Words: a, b, c, d");
  EXPECT_EQ(SemanticReason({}, 0.5, 0.5), "Similar Content");
  EXPECT_EQ(SemanticReason({}, 0.2, 0.5), "Text match");
}

}  // namespace
}  // namespace talvor::history
