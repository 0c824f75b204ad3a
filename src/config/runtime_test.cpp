/*
 * Tests the runtime conversions against a temporary home directory, so tilde expansion and the
 * default models directory have a known root. The cases cover which paths expand, behaviour with
 * HOME empty or unset, the model file for default and changed settings, mode conversion with its
 * built-in fallback, vocabulary folding, watch-folder parsing and both equality checks.
 */
#include "config/runtime.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/test_helpers.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using test::App;

using ::testing::ElementsAre;

// Only a leading "~" counts. One after a leading space or inside an absolute path stays as it is,
// "~name" joins under home, and "//" and ".." are resolved.
TEST(ExpandTildeTest, OnlyALeadingTildeIsExpanded) {
  const std::string home = testing::TempHome();
  struct Case {
    const char* in;
    std::string want;
  };
  const Case cases[] = {
      {"~", home},
      {"~/", home},
      {"~/x", home + "/x"},
      {"~/a//b/../c", home + "/a/c"},
      {"~name/x", home + "/name/x"},
      {"/abs/~/x", "/abs/~/x"},
      {"rel/x", "rel/x"},
      {"", ""},
      {" ~/x", " ~/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandTilde(c.in), c.want) << c.in;
}

// An empty HOME and an unset HOME both mean no home directory. HOME is restored at the end so that
// later tests keep the temporary home.
TEST(ExpandTildeTest, WithoutAHomeThePathStays) {
  const std::string home = testing::TempHome();
  ::setenv("HOME", "", 1);
  EXPECT_EQ(ExpandTilde("~/x"), "~/x");
  ::unsetenv("HOME");
  EXPECT_EQ(ExpandTilde("~/x"), "~/x");
  ::setenv("HOME", home.c_str(), 1);
}

// The defaults point at the models directory under home. A trailing slash on the directory is
// dropped, and the model name "Medium" is lower-cased into the file name.
TEST(ResolveModelPathTest, ExpandedDirectoryAndCatalogFile) {
  Raw cfg = DefaultsTemplate();
  EXPECT_EQ(ResolveModelPath(cfg), testing::TempHome() + "/.config/talvor/models/ggml-small.bin");
  cfg.models_dir = "/models/";
  cfg.model = "Medium";
  EXPECT_EQ(ResolveModelPath(cfg), "/models/ggml-medium.bin");
}

// Every field is kept as given except the language, which is normalised: " ES " to "es", empty to
// "global" and "Detect" to "detect".
TEST(ParseModesTest, EmptyGivesBuiltinsOtherwiseExactlyTheList) {
  EXPECT_EQ(ParseModes({}), mode::BuiltinModes());
  std::vector<mode::Mode> got = ParseModes({ModeRaw{
      .id = "notes",
      .name = "Notes",
      .language = " ES ",
      .translate = true,
      .is_private = true,
      .prompt = "p",
      .vocabulary = {"a"},
      .replacements = {{"x", "y", true}},
      .apps = {App("com.example", "example.com")},
  }});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (mode::Mode{.id = "notes",
                                .name = "Notes",
                                .language = "es",
                                .translate = true,
                                .is_private = true,
                                .prompt = "p",
                                .vocabulary = {"a"},
                                .replacements = {{"x", "y", true}},
                                .apps = {App("com.example", "example.com")}}));
  EXPECT_EQ(ParseModes({ModeRaw{.id = "a", .name = "A"}})[0].language, "global");
  EXPECT_EQ(ParseModes({ModeRaw{.id = "a", .name = "A", .language = "Detect"}})[0].language,
            "detect");
}

TEST(NormalizedVocabularyTest, ProductFirstRepeatsFoldedFirstSpellingWins) {
  // Repeats fold case-insensitively and the first spelling is kept. A user entry matching the
  // product name in any case is dropped, and blank-only input still yields the product name.
  EXPECT_THAT(NormalizedVocabulary({" kubernetes ", "Kubernetes", "", "talvor", "gRPC"}),
              ElementsAre("Talvor", "kubernetes", "gRPC"));
  EXPECT_THAT(NormalizedVocabulary({}), ElementsAre("Talvor"));
  EXPECT_THAT(NormalizedVocabulary({"  ", "\t"}), ElementsAre("Talvor"));
  // Accented capitals fold too, so "école" counts as a repeat of "ÉCOLE".
  EXPECT_THAT(NormalizedVocabulary({"ÉCOLE", "école"}), ElementsAre("Talvor", "ÉCOLE"));
}

TEST(ParseWatchFoldersTest, PathsExpandedReferencesTrimmed) {
  const std::string home = testing::TempHome();
  // An unset output_dir stays empty rather than expanding. The first folder's absent llm_cleanup
  // becomes true, while the second folder's explicit false survives.
  std::vector<WatchFolder> got = ParseWatchFolders({
      WatchFolderRaw{.id = "a",
                     .name = "A",
                     .path = "~/in",
                     .enabled = true,
                     .mode_ref = " standard ",
                     .model_override = " tiny ",
                     .output_dir = " ~/out ",
                     .export_formats = {"srt"}},
      WatchFolderRaw{.id = "b", .name = "B", .path = "/b", .llm_cleanup = false},
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (WatchFolder{.id = "a",
                                 .name = "A",
                                 .path = home + "/in",
                                 .enabled = true,
                                 .mode_ref = "standard",
                                 .model_override = "tiny",
                                 .output_dir = home + "/out",
                                 .export_formats = {"srt"},
                                 .llm_cleanup = true}));
  EXPECT_FALSE(got[1].llm_cleanup);
  EXPECT_EQ(got[1].output_dir, "");
  EXPECT_TRUE(ParseWatchFolders({}).empty());
}

// Each edit changes one thing in a copy of the built-ins: a flag, a name, a list element, the
// order or the count. Every one of them must make the lists unequal.
TEST(RuntimeModesEqualTest, EveryFieldAndOrderCounts) {
  const std::vector<mode::Mode> base = mode::BuiltinModes();
  EXPECT_TRUE(RuntimeModesEqual(base, mode::BuiltinModes()));
  auto changed = [&](auto edit) {
    std::vector<mode::Mode> other = base;
    edit(other);
    return RuntimeModesEqual(base, other);
  };
  EXPECT_FALSE(changed([](auto& m) { m[0].is_private = true; }));
  EXPECT_FALSE(changed([](auto& m) { m[0].name = "standard"; }));
  EXPECT_FALSE(changed([](auto& m) { m[1].vocabulary.push_back("x"); }));
  EXPECT_FALSE(changed([](auto& m) { m[1].replacements.push_back({"a", "b", false}); }));
  EXPECT_FALSE(changed([](auto& m) { m[1].apps.push_back(App("x")); }));
  EXPECT_FALSE(changed([](auto& m) { std::swap(m[0], m[1]); }));
  EXPECT_FALSE(changed([](auto& m) { m.pop_back(); }));
}

// Reordered export formats and a path that differs only in case both count as changes. A longer
// list is unequal even when its first entry matches.
TEST(WatchFoldersEqualTest, AbsentCleanupEqualsTrue) {
  const WatchFolderRaw a{.id = "a", .name = "A", .path = "/a", .export_formats = {"srt", "md"}};
  WatchFolderRaw explicit_on = a;
  explicit_on.llm_cleanup = true;
  EXPECT_TRUE(WatchFoldersEqual({a}, {explicit_on}));
  WatchFolderRaw off = a;
  off.llm_cleanup = false;
  EXPECT_FALSE(WatchFoldersEqual({a}, {off}));
  WatchFolderRaw reordered = a;
  reordered.export_formats = {"md", "srt"};
  EXPECT_FALSE(WatchFoldersEqual({a}, {reordered}));
  WatchFolderRaw other_path = a;
  other_path.path = "/A";
  EXPECT_FALSE(WatchFoldersEqual({a}, {other_path}));
  EXPECT_FALSE(WatchFoldersEqual({a}, {a, a}));
  EXPECT_TRUE(WatchFoldersEqual({}, {}));
}

}  // namespace
}  // namespace talvor::config
