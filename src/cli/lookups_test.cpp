/*
 * Table tests that call the lookup helpers behind the mode and replacement commands directly,
 * without the binary: runtime mode resolution, web-view mode resolution, removal of one
 * replacement rule, and the --global or --mode choice. The mode lists hold names that differ only
 * in case, plus an id equal to another mode's name, so each row pins which match wins and where
 * the walk stops as ambiguous.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/mode_cmd.h"
#include "cli/replacement_cmd.h"

namespace talvor::cli {
namespace {

// Only id and name are set; every other Mode field keeps its default.
mode::Mode M(std::string id, std::string name) {
  mode::Mode m;
  m.id = std::move(id);
  m.name = std::move(name);
  return m;
}

TEST(RuntimeModeLookupTest, OneWalkTable) {
  const std::vector<mode::Mode> modes = {M("a", "Notes"), M("b", "NOTES"), M("c", "notes"), M("d", "Email"),
                                         M("Email", "Other")};
  struct Case {
    std::string ref;
    std::string want;  // id, or the error
    bool err = false;
  };
  // With ref "email" no mode matches exactly: d's name "Email" folds to it, and the mode with id
  // "Email" has the name "Other", which does not fold, so d is the only fold match.
  const Case cases[] = {
      {"a", "a"},
      {" NOTES ", "b"},  // an exact name before the second fold match stops the walk
      {"notes", "mode \"notes\" is ambiguous", true},  // two fold matches come before the exact one
      {"nOtEs", "mode \"nOtEs\" is ambiguous", true},
      {"Email", "d"},  // the first exact id or name
      {"email", "d"},
      {"  ", "mode reference is required", true},
      {"zzz", "mode \"zzz\" not found", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    auto got = resolveRuntimeMode(modes, c.ref);
    if (c.err) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.want);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->id, c.want);
    }
  }
}

TEST(WebModeLookupTest, ExactThenUniqueFold) {
  config::WebConfig view;
  for (auto [id, name] : {std::pair{"a", "Notes"}, std::pair{"b", "NOTES"}, std::pair{"c", "Email"}}) {
    config::WebMode m;
    m.id = id;
    m.name = name;
    view.modes.push_back(m);
  }
  // "NOTES" picks b because the exact name wins even though a, which comes first, folds to it;
  // "notes" has no exact match and two fold matches, so it is ambiguous.
  auto exact = resolveWebMode("NOTES", view);
  ASSERT_TRUE(exact);
  EXPECT_EQ((*exact)->id, "b");
  auto fold = resolveWebMode(" email", view);
  ASSERT_TRUE(fold);
  EXPECT_EQ((*fold)->id, "c");
  EXPECT_EQ(resolveWebMode("notes", view).error().message(), "mode \"notes\" is ambiguous");
  EXPECT_EQ(resolveWebMode("", view).error().message(), "mode is required");
  EXPECT_EQ(resolveWebMode("x", view).error().message(), "mode \"x\" not found");
}

TEST(RemoveReplacementTest, FirstMatchOnly) {
  const std::vector<mode::Replacement> list = {{"a", "1", false}, {"b", "2", true}, {"a", "3", false}, {"a", "1", false}};
  struct Case {
    std::string from, to;
    bool removed;
    std::vector<mode::Replacement> rest;
  };
  // An empty "to" removes the first rule with a matching "from" whatever its replacement; both
  // fields are trimmed, "A" does not match "a", and the repeated {"a","1"} rule at the end shows
  // only one rule is removed.
  const Case cases[] = {
      {"a", "", true, {{"b", "2", true}, {"a", "3", false}, {"a", "1", false}}},
      {" a ", " 3 ", true, {{"a", "1", false}, {"b", "2", true}, {"a", "1", false}}},
      {"b", "", true, {{"a", "1", false}, {"a", "3", false}, {"a", "1", false}}},
      {"A", "", false, list},
      {"a", "9", false, list},
  };
  for (const Case& c : cases) {
    auto [rest, removed] = removeReplacement(list, c.from, c.to);
    EXPECT_EQ(removed, c.removed) << c.from << "|" << c.to;
    EXPECT_EQ(rest, c.rest) << c.from << "|" << c.to;
  }
}

TEST(ReplacementTargetTest, ExactlyOne) {
  // Both targets given, or neither (a blank mode counts as none), is an error; exactly one returns
  // no error.
  EXPECT_EQ(requireReplacementTarget(true, " m ").message(), "choose either --global or --mode");
  EXPECT_EQ(requireReplacementTarget(false, "  ").message(), "choose one target with --global or --mode");
  EXPECT_FALSE(requireReplacementTarget(true, " "));
  EXPECT_FALSE(requireReplacementTarget(false, "m"));
}

}  // namespace
}  // namespace talvor::cli
