/*
 * Tests the rule-package functions in the order a user drives them: normalising manifests and
 * installed lists, exporting a package to its JSON file, decoding that file strictly, previewing
 * an import, then installing, enabling, deleting and merging the legacy list. Small helpers build
 * installed packages, list their ids in order and wrap a package object in a file envelope, so
 * each case states only what it changes. Errors are compared as full text through ErrorText, with
 * an empty expected error meaning success, so any change to a message breaks a test.
 */
#include "config/rule_packages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/time.h"
#include "config/test_helpers.h"

namespace talvor::config {
namespace {

using test::ErrorText;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds an installed package with a fixed name "Pack" and version, so only the id, flag and
// vocabulary vary between cases. The fixed name also lets a test check that an input list was left
// unchanged.
RulePackage Pkg(std::string id, bool enabled, std::vector<std::string> vocabulary = {}) {
  return RulePackage{.id = std::move(id),
                     .name = "Pack",
                     .version = "1.0.0",
                     .enabled = enabled,
                     .vocabulary = std::move(vocabulary)};
}

// Ids in list order, so ElementsAre checks both which packages are present and where they sit.
std::vector<std::string> IDs(const std::vector<RulePackage>& list) {
  std::vector<std::string> out;
  for (const RulePackage& p : list) out.push_back(p.id);
  return out;
}

// A rule-package file around the given "package" object text.
std::string RuleFile(const std::string& package, const std::string& kind = "talvor-rule-package",
                     const std::string& version = "1") {
  // The kind and version are spliced in as raw text. A caller can therefore pass a padded kind, or
  // a quoted version such as "\"1\"", to test a wrong JSON type.
  return R"({"kind": ")" + kind + R"(", "version": )" + version +
         R"(, "exported_at": "2026-03-01T09:15:02Z", "package": )" + package + "}";
}

// The id is checked only when normalisation succeeds; otherwise the full error text must match.
TEST(RulePackageManifestTest, Normalisation) {
  struct Case {
    RulePackageManifest in;
    std::string want_id;
    std::string want_error;
  };
  // " My Tech Words " derives "my-tech-words", and "!!!" derives an empty id, which then fails the
  // kebab-case check. Replacements are numbered from one, and a whitespace-only from value counts
  // as empty, so {" ", "c"} is reported as #2.
  const Case cases[] = {
      {{.name = " My Tech Words "}, "my-tech-words", ""},
      {{.id = " given ", .name = "X"}, "given", ""},
      {{.id = "My_Pack", .name = "X"}, "", "rule package id \"My_Pack\" must be kebab-case"},
      {{.id = "x", .name = "  "}, "", "rule package name is required"},
      {{.name = "!!!"}, "", "rule package id \"\" must be kebab-case"},
      {{.id = "x", .name = "X", .replacements = {{"a", "b"}, {" ", "c"}}},
       "",
       "rule package replacement #2 has empty from value"},
  };
  for (const Case& c : cases) {
    auto got = NormalizeRulePackageManifest(c.in);
    EXPECT_EQ(ErrorText(got), c.want_error) << c.in.name;
    if (got.ok()) {
      EXPECT_EQ(got->id, c.want_id);
    }
  }
}

// A whitespace-only version counts as missing and gets the default. Vocabulary blanks ("" and "
// ") are dropped but the repeated "k8s" stays, unlike NormalizedVocabulary, which folds repeats.
TEST(RulePackageManifestTest, TrimsTextsAndDefaultsTheVersion) {
  auto got = NormalizeRulePackageManifest({.name = "N",
                                           .author = " A ",
                                           .description = " D ",
                                           .version = "  ",
                                           .vocabulary = {" k8s ", "", "  ", "k8s"},
                                           .replacements = {{" teh ", " the "}}});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->author, "A");
  EXPECT_EQ(got->description, "D");
  EXPECT_EQ(got->version, "1.0.0");
  EXPECT_THAT(got->vocabulary, ElementsAre("k8s", "k8s"));  // duplicates are kept
  EXPECT_EQ(got->replacements[0].from, " teh ");            // replacement texts are not trimmed
}

// " a " trims to "a", so the duplicate is only found after normalising, and that error has no "#n"
// prefix. An error inside one package is prefixed with its one-based position. An empty list is
// valid.
TEST(RulePackagesTest, InstalledListNormalisation) {
  auto dup = NormalizeInstalledRulePackages({Pkg("a", true), Pkg(" a ", false)});
  EXPECT_EQ(ErrorText(dup), "duplicate rule package id \"a\"");
  RulePackage nameless = Pkg("b", true);
  nameless.name = "";
  auto missing = NormalizeInstalledRulePackages({Pkg("a", true), nameless});
  EXPECT_EQ(ErrorText(missing), "rule package #2: rule package name is required");
  auto empty = NormalizeInstalledRulePackages({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(RulePackageExportTest, ExportPreviewInstallRoundTrip) {
  const RulePackageManifest m{.name = "Dev <Words> & more",
                              .author = "Ann",
                              .vocabulary = {"Kubernetes", "gRPC"},
                              .replacements = {{"teh", "the"}, {"k8", "k8s", true}}};
  // The time is local and has half a second. The expected text converts the same wall time with
  // zero nanoseconds to UTC, which shows that the export drops fractions and writes UTC.
  auto exported = BuildRulePackageExport(
      m, base::Date(2026, 3, 1, 10, 15, 2, 500'000'000, base::Location::kLocal));
  ASSERT_TRUE(exported.ok()) << exported.error().message();
  auto text = exported->JSON();
  ASSERT_TRUE(text.ok());
  // The exact text has two-space indentation, no trailing newline and no key for the empty
  // description.
  EXPECT_EQ(*text, R"({
  "kind": "talvor-rule-package",
  "version": 1,
  "exported_at": ")" + base::Date(2026, 3, 1, 10, 15, 2, 0, base::Location::kLocal)
                                     .UTC()
                                     .Format(base::kRFC3339) +
                       R"(",
  "package": {
    "id": "dev-words-more",
    "name": "Dev \u003cWords\u003e \u0026 more",
    "author": "Ann",
    "version": "1.0.0",
    "vocabulary": [
      "Kubernetes",
      "gRPC"
    ],
    "replacements": [
      {
        "from": "teh",
        "to": "the"
      },
      {
        "from": "k8",
        "to": "k8s",
        "disabled": true
      }
    ]
  }
})");

  // Another package is installed, so the preview must see this id as new and answer "install".
  const std::vector<RulePackage> installed = {Pkg("other", true)};
  auto preview = PreviewRulePackageImport(*text, installed);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_FALSE(preview->installed);
  EXPECT_EQ(preview->action, "install");
  EXPECT_EQ(preview->vocabulary_count, 2);
  EXPECT_EQ(preview->replacement_count, 2);
  // A new package is previewed as enabled, matching what installation does.
  EXPECT_TRUE(preview->package.enabled);
  EXPECT_EQ(preview->package.name, m.name);

  auto decoded = DecodeRulePackageExport(*text);
  ASSERT_TRUE(decoded.ok());
  // false is passed on purpose. The new package still comes in enabled and must equal the
  // preview's package field by field.
  auto next = InstallRulePackage(installed, *decoded, false);
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_THAT(IDs(*next), ElementsAre("other", "dev-words-more"));
  EXPECT_EQ(next->back(), preview->package);  // what the preview promised is what was installed

  // Previewing the same file against the list that now holds it turns the action into an update.
  auto again = PreviewRulePackageImport(*text, *next);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->installed);
  EXPECT_EQ(again->action, "update");
}

TEST(RulePackageExportTest, StrictDecoding) {
  const std::string package = R"({"id": "p", "name": "P"})";
  struct Case {
    std::string bytes;
    std::string want_error;
  };
  // Each file is decoded and its error text compared. The cases cover: unknown keys at the top
  // level, in the package (including "enabled", which only the installed form has) and inside a
  // replacement; wrong JSON types; trailing whitespace, which is accepted; a second object or a
  // stray "]"; empty input; a non-object; a wrong kind or schema version; and an id that fails
  // normalisation, reported without the JSON prefix.
  const Case cases[] = {
      {RuleFile(package), ""},
      {RuleFile(package, " talvor-rule-package "), ""},  // the kind is trimmed
      {RuleFile(R"({"id": "p", "name": "P", "enabled": true})"),
       "invalid rule package JSON: json: unknown field \"enabled\""},
      {RuleFile(R"({"id": "p", "name": "P", "replacements": [{"from": "a", "to": "b", "x": 1}]})"),
       "invalid rule package JSON: json: unknown field \"x\""},
      {R"({"kind": "talvor-rule-package", "extra": 1})",
       "invalid rule package JSON: json: unknown field \"extra\""},
      {RuleFile(R"({"id": "p", "name": 7})"),
       "invalid rule package JSON: json: cannot unmarshal number into Go struct field "
       "RulePackageManifest.package.name of type string"},
      {RuleFile(package, "talvor-rule-package", "\"1\""),
       "invalid rule package JSON: json: cannot unmarshal string into Go struct field "
       "RulePackageExport.version of type int64"},
      {RuleFile(package) + "\n{}", "rule package must contain a single JSON object"},
      {RuleFile(package) + " ]",
       "invalid rule package JSON: invalid character ']' looking for "
       "beginning of value"},
      {RuleFile(package) + " \n\t", ""},
      {"", "invalid rule package JSON: EOF"},
      {"[1]",
       "invalid rule package JSON: json: cannot unmarshal array into Go value of type "
       "config.RulePackageExport"},
      {RuleFile(package, "talvor-mode-package"),
       "unsupported rule package kind \"talvor-mode-package\""},
      {RuleFile(package, "talvor-rule-package", "2"), "unsupported rule package schema version 2"},
      {RuleFile(R"({"id": "My_Pack", "name": "P"})"),
       "rule package id \"My_Pack\" must be kebab-case"},
  };
  // The bytes are streamed into the failure message, so a failing case shows which file it was.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(DecodeRulePackageExport(c.bytes)), c.want_error) << c.bytes;
  }
}

TEST(RulePackagesTest, InstallUpdatesInPlaceKeepingTheEnabledFlag) {
  const std::vector<RulePackage> installed = {Pkg("a", true), Pkg("b", false), Pkg("c", true)};
  // b is installed disabled and this update asks for true. The result keeps b disabled and in its
  // position while taking the new name and vocabulary.
  auto next = InstallRulePackage(installed, {.id = "b", .name = "B2", .vocabulary = {"new"}}, true);
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_THAT(IDs(*next), ElementsAre("a", "b", "c"));
  EXPECT_FALSE((*next)[1].enabled);
  EXPECT_EQ((*next)[1].name, "B2");
  EXPECT_THAT((*next)[1].vocabulary, ElementsAre("new"));

  auto appended = InstallRulePackage(installed, {.id = "d", .name = "D"}, false);
  ASSERT_TRUE(appended.ok());
  EXPECT_TRUE(appended->back().enabled);  // new packages come in enabled whatever was asked

  // The input list is left alone.
  EXPECT_EQ(installed[1].name, "Pack");
}

TEST(RulePackagesTest, EnableAndDelete) {
  const std::vector<RulePackage> installed = {Pkg("a", true), Pkg("b", true)};
  // The id is trimmed before lookup, so " b " finds b.
  auto disabled = SetRulePackageEnabled(installed, " b ", false);
  ASSERT_TRUE(disabled.ok());
  EXPECT_FALSE((*disabled)[1].enabled);
  // The input list still has b enabled, because the function changed a copy.
  EXPECT_TRUE(installed[1].enabled);

  auto removed = DeleteRulePackage(installed, "a");
  ASSERT_TRUE(removed.ok());
  EXPECT_THAT(IDs(*removed), ElementsAre("b"));

  // An empty or blank id and an unknown id give different errors, and the not-found message shows
  // the trimmed id.
  EXPECT_EQ(ErrorText(SetRulePackageEnabled(installed, "  ", true)), "rule package id is required");
  EXPECT_EQ(ErrorText(SetRulePackageEnabled(installed, " x ", true)),
            "rule package \"x\" not found");
  EXPECT_EQ(ErrorText(DeleteRulePackage(installed, "")), "rule package id is required");
  EXPECT_EQ(ErrorText(DeleteRulePackage(installed, "x")), "rule package \"x\" not found");
}

TEST(RulePackagesTest, LegacyListInstallsOverTheInstalledOne) {
  // The legacy entry for "a" carries new vocabulary and false. The result keeps "a" first, with
  // its installed flag and the new words, leaves "z" alone and appends "b" enabled, even though
  // its legacy entry says false.
  RulePackage update = Pkg("a", false, {"v2"});
  auto got = InstallLegacyRulePackages({Pkg("a", false), Pkg("z", true)},
                                       {update, Pkg("b", false)});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_THAT(IDs(*got), ElementsAre("a", "z", "b"));
  EXPECT_FALSE((*got)[0].enabled);  // keeps the installed flag
  EXPECT_THAT((*got)[0].vocabulary, ElementsAre("v2"));
  EXPECT_TRUE((*got)[2].enabled);  // new ones come in enabled
  // A legacy entry that fails normalisation fails the whole call, and the error has no "#n"
  // prefix.
  RulePackage nameless = Pkg("c", true);
  nameless.name = "";
  EXPECT_EQ(ErrorText(InstallLegacyRulePackages({}, {nameless})), "rule package name is required");
}

TEST(RulePackagesTest, PreviewOfAnInstalledPackageTakesItsEnabledFlag) {
  // The file's package has no enabled key, yet the preview takes false from the installed package
  // "a".
  auto preview =
      PreviewRulePackageImport(RuleFile(R"({"id": "a", "name": "A"})"), {Pkg("a", false)});
  ASSERT_TRUE(preview.ok());
  EXPECT_TRUE(preview->installed);
  EXPECT_FALSE(preview->package.enabled);
  // Compact JSON of the preview. The nested package is in installed form, so it carries "enabled",
  // while its empty author, description, vocabulary and replacements are left out.
  EXPECT_EQ(base::json::Marshal(ToJSON(*preview)).value(),
            R"({"kind":"talvor-rule-package","version":1,"package":{"id":"a","name":"A",)"
            R"("version":"1.0.0","enabled":false},"vocabulary_count":0,"replacement_count":0,)"
            R"("installed":true,"action":"update"})");
}

}  // namespace
}  // namespace talvor::config
