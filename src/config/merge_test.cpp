/*
 * Table tests that pin the merge order: global entries override packages, later packages override
 * earlier ones, and blank, disabled or product-name entries drop out.
 */
#include "config/merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvor::config {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every package gets id "p" and name "P"; the merge functions read only enabled, vocabulary and
// replacements, so the shared id does not matter.
RulePackage Pkg(bool enabled, std::vector<std::string> vocabulary,
                std::vector<mode::Replacement> replacements = {}) {
  RulePackage p;
  // Moved in rather than assigned from literals: GCC 12 warns falsely (-Wrestrict) on the
  // literal assignment at -O2.
  p.id = std::string("p");
  p.name = std::string("P");
  p.enabled = enabled;
  p.vocabulary = std::move(vocabulary);
  p.replacements = std::move(replacements);
  return p;
}

// In the first case the merged list is Kubernetes, gRPC, kubernetes and the product name. Walking
// back, the product name is pre-seen, kubernetes and gRPC are kept, and Kubernetes is a duplicate,
// giving product name, gRPC, kubernetes.
TEST(EffectiveVocabularyTest, Table) {
  struct Case {
    std::string name;
    std::vector<RulePackage> packages;
    std::vector<std::string> global;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"global wins over packages, in its spelling and place",
       {Pkg(true, {"Kubernetes"}), Pkg(true, {"gRPC"})},
       {"kubernetes", "Talvor"},
       {"Talvor", "gRPC", "kubernetes"}},
      {"no package: the first spelling wins", {}, {"a", "A"}, {"Talvor", "a"}},
      {"a disabled package switches to last wins", {Pkg(false, {"x"})}, {"a", "A"}, {"Talvor", "A"}},
      {"a later package wins over an earlier one",
       {Pkg(true, {"Foo", "bar"}), Pkg(true, {" FOO "})},
       {},
       {"Talvor", "bar", "FOO"}},
      {"blanks and the product name are dropped",
       {Pkg(true, {" ", "talvor", "TALVOR"})},
       {""},
       {"Talvor"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveVocabularyFromPackages(c.packages, c.global), c.want) << c.name;
  }
}

// In the first case both keys reduce to "teh" and the global rule, being last, survives with its
// trailing space. In the second case the global rule is disabled, so it is filtered out before
// dedupe and the package's rule survives.
TEST(EffectiveReplacementsTest, Table) {
  using R = mode::Replacement;
  struct Case {
    std::string name;
    std::vector<RulePackage> packages;
    std::vector<R> global;
    std::vector<R> want;
  };
  const Case cases[] = {
      {"global beats a package", {Pkg(true, {}, {{"teh", "the"}})}, {{"TEH ", "The"}},
       {{"TEH ", "The"}}},
      {"a disabled global rule does not override",
       {Pkg(true, {}, {{"teh", "the"}})},
       {{"teh", "THE", true}},
       {{"teh", "the"}}},
      {"a later package beats an earlier one, order kept",
       {Pkg(true, {}, {{"a", "1"}, {"b", "2"}}), Pkg(true, {}, {{"A", "3"}})},
       {},
       {{"b", "2"}, {"A", "3"}}},
      {"disabled packages and blank keys are left out",
       {Pkg(false, {}, {{"x", "y"}}), Pkg(true, {}, {{"  ", "z"}})},
       {{"k", "v"}},
       {{"k", "v"}}},
      {"nothing", {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EffectiveReplacementsFromPackages(c.packages, c.global), c.want) << c.name;
  }
}

// Walking back, BAR (key bar) and foo are kept, the blank key is skipped, and bar and " Foo " are
// duplicates. The disabled BAR survives because this function never looks at the disabled flag.
TEST(DedupeReplacementConflictsTest, LastRuleForEachFromSurvivesUnchanged) {
  auto got = DedupeReplacementConflicts(
      {{" Foo ", "1"}, {"bar", "2"}, {"foo", "3"}, {"", "4"}, {"BAR", "5", true}});
  EXPECT_THAT(got, ElementsAre(mode::Replacement{"foo", "3"}, mode::Replacement{"BAR", "5", true}));
  EXPECT_THAT(DedupeReplacementConflicts({}), IsEmpty());
}

}  // namespace
}  // namespace talvor::config
