/*
 * Tests the normalisation and validation of modes, watched folders, app bindings, export formats
 * and replacements, mostly as tables of inputs and exact error texts. The end-to-end cases run
 * normalisation and then validation to show where the two differ: a non-ASCII id derived from a
 * name, or a missing name, passes the first and is refused by the second.
 */
#include "config/normalize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/filepath.h"
#include "config/identifier.h"
#include "config/test_helpers.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using test::App;
using test::ErrorText;

using ::testing::ElementsAre;

// Collects the ids in list order, so a whole assignment can be matched at once.
std::vector<std::string> ModeIDs(const std::vector<ModeRaw>& modes) {
  std::vector<std::string> ids;
  for (const ModeRaw& m : modes) ids.push_back(m.id);
  return ids;
}

// Punctuation, symbols and white space become single dashes ("C++ Notes" gives "c-notes", and the
// arrow in "ES → EN" is a symbol); letters and digits of any script are kept as they are after
// lower-casing.
TEST(ModeIDFromNameTest, Table) {
  struct Case {
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"Formal Email", "formal-email"},
      {"  PR -- Description! ", "pr-description"},
      {"!!!", ""},
      {"", ""},
      {"Café au lait", "café-au-lait"},
      {"ES → EN", "es-en"},
      {"C++ Notes", "c-notes"},
      {"a\tb\nc", "a-b-c"},
      {"Notes 2", "notes-2"},
      {"x\u0301y", "xy"},     // a combining mark is dropped without a separator
      {"١٢٣", "١٢٣"},         // Arabic-Indic digits are digits
      {"--lead", "lead"},
      {"Ünïcode_Name", "ünïcode-name"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModeIDFromName(c.name), c.want) << c.name;
}

// A slug is runs of lower-case ASCII letters or digits joined by single dashes; upper case,
// non-ASCII letters, underscores, spaces, empty text, and dashes at either end or doubled are
// refused.
TEST(IsKebabCaseSlugTest, Table) {
  for (const char* ok : {"a", "a-2", "abc-def-9", "0"}) EXPECT_TRUE(IsKebabCaseSlug(ok)) << ok;
  for (const char* bad : {"", "-a", "a-", "a--b", "A", "café", "a_b", "a b"}) {
    EXPECT_FALSE(IsKebabCaseSlug(bad)) << bad;
  }
}

TEST(NormalizeModeRawsTest, IdsFromEntryNameOrPosition) {
  auto got = NormalizeModeRaws({
      ModeRaw{.name = "Notes"},
      ModeRaw{.name = "Notes"},
      ModeRaw{.name = "Notes"},
      ModeRaw{.id = " custom ", .name = " Spaced "},
      ModeRaw{.name = "???"},
      ModeRaw{.id = "a"},
      ModeRaw{.id = "a"},
  });
  ASSERT_TRUE(got.ok()) << ErrorText(got);
  EXPECT_THAT(ModeIDs(*got), ElementsAre("notes", "notes-2", "notes-3", "custom", "mode-5", "a",
                                         "a-2"));
  EXPECT_EQ((*got)[3].name, " Spaced ");  // names are not trimmed here
  // An empty list normalises to an empty list, not an error.
  EXPECT_TRUE(NormalizeModeRaws({})->empty());
}

TEST(NormalizeModeRawsTest, GeneratedSuffixCollidingWithAnotherIdFails) {
  // The third entry's base "a" has been used once, so it tries "a-2", which the second entry
  // already holds.
  auto got = NormalizeModeRaws({ModeRaw{.id = "a", .name = "First"},
                                ModeRaw{.id = "a-2", .name = "Second"},
                                ModeRaw{.id = "a", .name = "Third"}});
  EXPECT_EQ(ErrorText(got), R"(duplicate mode id "a-2" for "Second" and "Third")");
}

TEST(NormalizeModeRawsTest, AppBindingErrorsNameTheMode) {
  // The second bundle id is equal to the first once trimmed, so it is a duplicate, and the error
  // is prefixed with the mode's name.
  auto got = NormalizeModeRaws({ModeRaw{
      .id = "x",
      .name = "Mail",
      .apps = {App("com.apple.mail"), App(" com.apple.mail ")}}});
  EXPECT_EQ(ErrorText(got), R"(mode "Mail" apps: duplicate bundle_id "com.apple.mail")");
}

TEST(NormalizeAppBindingsTest, TrimsNormalisesAndRefuses) {
  // The first binding shows pattern normalisation: scheme, trailing slash and upper case are
  // removed. The plain and patterned Chrome bindings coexist, and "com.google.chrome" is distinct
  // because bundle ids keep their case.
  auto got = NormalizeAppBindings({
      {.bundle_id = " com.google.Chrome ", .name = " Chrome ", .path = " /A ",
       .url_pattern = " HTTPS://Mail.Google.com/ "},
      App("com.google.Chrome", "docs.google.com/*"),
      App("com.google.Chrome"),
      App("com.google.chrome"),  // case counts
  });
  ASSERT_TRUE(got.ok()) << ErrorText(got);
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[0], (mode::AppBinding{.bundle_id = "com.google.Chrome",
                                         .name = "Chrome",
                                         .path = "/A",
                                         .url_pattern = "mail.google.com"}));

  struct Case {
    std::vector<mode::AppBinding> apps;
    const char* want;
  };
  const Case cases[] = {
      {{App("  ")}, "bundle_id is required"},
      {{App("b", "a.com/*"), App("b", "A.com/*/")},
       R"(duplicate bundle_id "b" with url_pattern "a.com/*")"},
      {{App("b"), App("b", "  ")}, R"(duplicate bundle_id "b")"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(NormalizeAppBindings(c.apps)), c.want);

  auto bad = NormalizeAppBindings({App("b", "a.com/[x*")});
  EXPECT_EQ(ErrorText(bad), R"(invalid url_pattern "a.com/[x*": syntax error in pattern)");
  // The pattern error wraps the file-path pattern error, so callers can test for it with base::Is.
  EXPECT_TRUE(base::Is(bad.error(), base::filepath::kErrBadPattern));
}

TEST(ValidateReplacementsTest, FirstBlankFromByPosition) {
  // Positions are 1-based, a from of only spaces is blank, and an empty to is allowed.
  EXPECT_EQ(ErrorText(ValidateReplacements("global", {{"a", "b", false}, {"   ", "x", false}})),
            "global replacement #2 has empty from value");
  EXPECT_EQ(ErrorText(ValidateReplacements("mode notes", {{"", "", true}})),
            "mode notes replacement #1 has empty from value");
  EXPECT_FALSE(ValidateReplacements("global", {{"a", "", false}}));
  EXPECT_FALSE(ValidateReplacements("global", {}));
}

TEST(ValidateNormalizedModeRawsTest, Messages) {
  struct Case {
    std::vector<ModeRaw> modes;
    const char* want;
  };
  // Each case triggers one check; when the name is blank, the message falls back to the id.
  const Case cases[] = {
      {{{.id = "mode-1", .name = " "}}, R"(mode "mode-1" has empty name)"},
      {{{.id = "café", .name = "Café"}},
       R"(mode "Café" has invalid id "café": expected kebab-case slug)"},
      {{{.id = "a", .name = "A"}, {.id = "a", .name = "B"}}, R"(duplicate mode id "a" for "A" and "B")"},
      {{{.id = "a", .name = "A", .replacements = {{"x", "y", false}, {"", "z", false}}}},
       "mode a replacement #2 has empty from value"},
      {{{.id = "a", .name = "A", .apps = {App("b")}},
        {.id = "c", .name = "C", .apps = {App("b")}}},
       R"(bundle_id "b" is assigned to both "A" and "C")"},
      {{{.id = "a", .name = "A", .apps = {App("b", "x.com")}},
        {.id = "c", .name = "C", .apps = {App("b", "x.com")}}},
       R"(bundle_id "b" with url_pattern "x.com" is assigned to both "A" and "C")"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(ValidateNormalizedModeRaws(c.modes)), c.want);

  // Patterns are validated again here, with the mode and the application named in the message.
  base::Error bad = ValidateNormalizedModeRaws(
      {{.id = "a", .name = "A", .apps = {App("b", "x.com/[*")}}});
  EXPECT_EQ(ErrorText(bad),
            R"(mode "A" app "b" has invalid url_pattern "x.com/[*": syntax error in pattern)");
  EXPECT_TRUE(base::Is(bad, base::filepath::kErrBadPattern));
}

TEST(ValidateNormalizedModeRawsTest, AcceptedBindings) {
  // A default binding and address-specific ones for the same application; two modes that share
  // a name are one holder.
  EXPECT_FALSE(ValidateNormalizedModeRaws({
      {.id = "a", .name = "A", .apps = {App("b"), App("b", "x.com")}},
      {.id = "c", .name = "C", .apps = {App("b", "y.com")}},
      {.id = "d", .name = "A", .apps = {App("b")}},
  }));
  EXPECT_FALSE(ValidateNormalizedModeRaws({}));
}

TEST(ModesEndToEndTest, NonASCIINameNeedsAnExplicitId) {
  // Normalisation keeps "café" from the name, but it is not a slug, so a mode with such a name
  // needs an explicit ASCII id.
  auto normalised = NormalizeModeRaws({ModeRaw{.name = "Café"}});
  ASSERT_TRUE(normalised.ok());
  EXPECT_EQ((*normalised)[0].id, "café");
  EXPECT_EQ(ErrorText(ValidateNormalizedModeRaws(*normalised)),
            R"(mode "Café" has invalid id "café": expected kebab-case slug)");

  // The unnamed second mode gets "mode-2" and then fails validation for its empty name.
  auto unnamed = NormalizeModeRaws({ModeRaw{.name = "A"}, ModeRaw{}});
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(ErrorText(ValidateNormalizedModeRaws(*unnamed)), R"(mode "mode-2" has empty name)");
}

TEST(NormalizeExportFormatsTest, SplitTrimFoldDedupe) {
  EXPECT_THAT(NormalizeExportFormats({"SRT, vtt", "srt"}), ElementsAre("srt", "vtt"));
  EXPECT_THAT(NormalizeExportFormats({" , ,", ""}), ElementsAre());
  // Normalisation keeps "mp4"; only validation refuses it.
  EXPECT_THAT(NormalizeExportFormats({"mp4", "MD,json"}), ElementsAre("mp4", "md", "json"));
}

TEST(NormalizeWatchFolderRawsTest, TrimsAndAssignsIds) {
  // The first entry checks every trimmed field and the formats; the repeated "Inbox" gets
  // "inbox-2", and "..." gives no id from its name, so its position makes "watch-folder-3".
  auto got = NormalizeWatchFolderRaws({
      {.name = " Inbox ", .path = " ~/in ", .enabled = true, .mode_ref = " std ",
       .model_override = " tiny ", .output_dir = " /o ", .export_formats = {"SRT, vtt"},
       .llm_cleanup = false},
      {.name = "Inbox", .path = "/x"},
      {.name = "...", .path = "/y"},
  });
  ASSERT_TRUE(got.ok()) << ErrorText(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0], (WatchFolderRaw{.id = "inbox",
                                       .name = "Inbox",
                                       .path = "~/in",
                                       .enabled = true,
                                       .mode_ref = "std",
                                       .model_override = "tiny",
                                       .output_dir = "/o",
                                       .export_formats = {"srt", "vtt"},
                                       .llm_cleanup = false}));
  EXPECT_EQ((*got)[1].id, "inbox-2");
  EXPECT_EQ((*got)[2].id, "watch-folder-3");

  // Watched folders share the mode id scheme, so a generated suffix clashing with an explicit id
  // fails the same way.
  auto clash = NormalizeWatchFolderRaws({{.id = "w", .name = "One"},
                                         {.id = "w-2", .name = "Two"},
                                         {.id = "w", .name = "Three"}});
  EXPECT_EQ(ErrorText(clash), R"(duplicate watch folder id "w-2" for "Two" and "Three")");
}

TEST(ValidateNormalizedWatchFolderRawsTest, Messages) {
  // The path case relies on ExpandTilde turning "~" into this home, so "~/Inbox" and home +
  // "/INBOX" meet once lower-cased.
  const std::string home = testing::TempHome();
  struct Case {
    std::vector<WatchFolderRaw> folders;
    std::string want;
  };
  const Case cases[] = {
      {{{.id = "w", .name = "", .path = "/a"}}, R"(watch folder "w" has empty name)"},
      {{{.id = "W", .name = "Up", .path = "/a"}},
       R"(watch folder "Up" has invalid id "W": expected kebab-case slug)"},
      {{{.id = "w", .name = "W", .path = " "}}, R"(watch folder "W" has empty path)"},
      {{{.id = "w", .name = "A", .path = "/a"}, {.id = "w", .name = "B", .path = "/b"}},
       R"(duplicate watch folder id "w" for "A" and "B")"},
      {{{.id = "a", .name = "A", .path = "~/Inbox"}, {.id = "b", .name = "B", .path = home + "/INBOX"}},
       "watch folder path \"" + home + "/INBOX\" is assigned to both \"A\" and \"B\""},
      {{{.id = "a", .name = "A", .path = "/a", .export_formats = {"srt", "mp4"}}},
       R"(watch folder "A" has unsupported export format "mp4")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(ValidateNormalizedWatchFolderRaws(c.folders)), c.want);
  }
  // The comparison is textual: a trailing slash makes another key.
  EXPECT_FALSE(ValidateNormalizedWatchFolderRaws(
      {{.id = "a", .name = "A", .path = "/in"},
       {.id = "b", .name = "B", .path = "/in/", .export_formats = {"srt", "vtt", "json", "md"}}}));
  // An empty list is valid.
  EXPECT_FALSE(ValidateNormalizedWatchFolderRaws({}));
}

}  // namespace
}  // namespace talvor::config
