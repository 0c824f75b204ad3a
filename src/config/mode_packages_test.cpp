/*
 * Tests the community mode package rules from outside: slug derivation, manifest normalisation,
 * the export file and its strict decoder, and the list operations that install, update, enable,
 * override and delete packages. Each list operation takes the installed list and returns a new
 * list or an error, so one list can feed several calls and each result can be compared on its own.
 * Error cases are tables of input and expected message text, and an empty expected message marks
 * an input that should be accepted.
 */
#include "config/mode_packages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/time.h"
#include "config/test_helpers.h"

namespace talvor::config {
namespace {

using test::App;
using test::ErrorText;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an installed-style package whose display name is "Package " plus the id and whose mode
// has no id, so the normalising calls under test must derive the mode id; apps default to none and
// enabled to true.
CommunityModePackage Pkg(std::string id, std::string mode_name,
                         std::vector<mode::AppBinding> apps = {}, bool enabled = true) {
  return CommunityModePackage{.id = id,
                              .name = "Package " + id,
                              .enabled = enabled,
                              .mode = WebMode{.name = std::move(mode_name), .apps = std::move(apps)}};
}

// Collects package ids in list order so one matcher can check both membership and ordering.
std::vector<std::string> IDs(const std::vector<CommunityModePackage>& list) {
  std::vector<std::string> out;
  for (const CommunityModePackage& p : list) out.push_back(p.id);
  return out;
}

// Wraps a package JSON text in the export envelope with schema version 1. The package text is
// inserted unchanged, so malformed or extra fields reach the decoder as written, and kind can be
// replaced to test the rejection of other kinds.
std::string ModeFile(const std::string& package, const std::string& kind = "talvor-mode-package") {
  return R"({"kind": ")" + kind +
         R"(", "version": 1, "exported_at": "2026-03-01T09:15:02Z", "package": )" + package + "}";
}

TEST(SlugifyIDTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The slug lower-cases ASCII letters, turns each run of other characters (spaces, punctuation,
  // underscores and non-ASCII letters alike) into one hyphen, and drops hyphens at both ends:
  // "naïve bayes" gives "na-ve-bayes", "Café" loses its last letter, and input with no ASCII
  // letters or digits gives an empty slug.
  const Case cases[] = {
      {"Meeting Notes (Team)", "meeting-notes-team"},
      {"Café", "caf"},
      {"  --Hello__World--  ", "hello-world"},
      {"naïve bayes", "na-ve-bayes"},
      {"!!!", ""},
      {"", ""},
      {"ABC 123", "abc-123"},
      {"\u212Aelvin", "kelvin"},  // the Kelvin sign lower-cases to an ASCII k
  };
  for (const Case& c : cases) EXPECT_EQ(SlugifyID(c.in), c.want) << c.in;
}

TEST(ModePackageManifestTest, Normalisation) {
  // On the accepted path, surrounding blanks are trimmed everywhere and a missing id is slugged
  // from the package name. A blank version becomes "1.0.0", the mode id is slugged from the mode's
  // name, and the private flag is cleared, so a manifest's mode never stays private.
  auto got = NormalizeCommunityModeManifest(
      {.name = " Meeting Notes (Team) ",
       .version = " ",
       .mode = {.name = " Meeting Notes ", .language = " de ", .is_private = true,
                .prompt = " Tidy up. ", .apps = {App(" com.zoom ")}}});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->id, "meeting-notes-team");
  EXPECT_EQ(got->version, "1.0.0");
  EXPECT_EQ(got->mode.id, "meeting-notes");  // derived from the mode's name
  EXPECT_EQ(got->mode.name, "Meeting Notes");
  EXPECT_EQ(got->mode.language, "de");
  EXPECT_EQ(got->mode.prompt, "Tidy up.");
  EXPECT_FALSE(got->mode.is_private);
  EXPECT_EQ(got->mode.apps[0].bundle_id, "com.zoom");

  struct Case {
    CommunityModeManifest in;
    std::string want_error;
  };
  // Each message names the first rule that fails. A mode with a blank name is reported by its
  // position as "mode-1". "Café" passes because its derived id "caf" is still kebab-case. The
  // replacement error uses the mode id slugged from "M".
  const Case cases[] = {
      {{.name = " "}, "mode package name is required"},
      {{.id = "Bad_ID", .name = "N", .mode = {.name = "M"}},
       "mode package id \"Bad_ID\" must be kebab-case"},
      {{.name = "Café", .mode = {.name = "M"}}, ""},
      {{.id = "x", .name = "N", .mode = {.id = "Bad", .name = "M"}},
       "mode \"M\" has invalid id \"Bad\": expected kebab-case slug"},
      {{.id = "x", .name = "N", .mode = {.name = " "}},
       "mode \"mode-1\" has empty name"},
      {{.id = "x", .name = "N", .mode = {.name = "M", .apps = {App("a"), App("a")}}},
       "mode \"M\" apps: duplicate bundle_id \"a\""},
      {{.id = "x", .name = "N", .mode = {.name = "M", .replacements = {{" ", "y"}}}},
       "mode m replacement #1 has empty from value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(NormalizeCommunityModeManifest(c.in)), c.want_error) << c.in.name;
  }
}

TEST(ModePackagesTest, InstalledModeIDAndErrorsCarryThePosition) {
  // The installed mode id is "community-" plus the package id; here it has to be derived, because
  // Pkg leaves the mode id empty.
  auto got = NormalizeInstalledModePackages({Pkg("meeting-notes-team", "Notes")});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)[0].mode.id, "community-meeting-notes-team");

  // Package ids must be unique in the list, and an error from one entry is prefixed with its
  // one-based position, so the second package reports as #2.
  EXPECT_EQ(ErrorText(NormalizeInstalledModePackages({Pkg("a", "A"), Pkg("a", "B")})),
            "duplicate mode package id \"a\"");
  CommunityModePackage bad = Pkg("b", "B");
  bad.activation_override_apps = {App("")};
  EXPECT_EQ(ErrorText(NormalizeInstalledModePackages({Pkg("a", "A"), bad})),
            "mode package #2: activation overrides: bundle_id is required");
}

TEST(ModePackageExportTest, ExportHasNoPrivateKeyAndNullLists) {
  // The export envelope drops the private flag entirely, writes empty vocabulary, replacement and
  // app lists as null rather than [], and fills in the default version; the time is given in UTC,
  // so exported_at ends in Z.
  auto exported = BuildCommunityModeExport(base::Date(2026, 3, 1, 9, 15, 2, 0, base::Location::kUTC),
                                           {.id = "standup", .name = "Standup",
                                            .mode = {.name = "Standup", .is_private = true}});
  ASSERT_TRUE(exported.ok()) << exported.error().message();
  EXPECT_EQ(exported->JSON().value(), R"({
  "kind": "talvor-mode-package",
  "version": 1,
  "exported_at": "2026-03-01T09:15:02Z",
  "package": {
    "id": "standup",
    "name": "Standup",
    "version": "1.0.0",
    "mode": {
      "id": "standup",
      "name": "Standup",
      "language": "",
      "translate": false,
      "prompt": "",
      "vocabulary": null,
      "replacements": null,
      "apps": null
    }
  }
})");
}

TEST(ModePackageExportTest, ExportPreviewInstallRoundTrip) {
  // One manifest goes through export, preview against a local mode, decode and install, and is
  // then previewed again against the installed result. The prompt holds angle brackets and an
  // ampersand to show that they come back unchanged.
  const CommunityModeManifest m{
      .name = "Meeting Notes (Team)",
      .author = "Ann",
      .mode = {.name = "Meeting Notes",
               .language = "en",
               .prompt = "Write <minutes> & actions.",
               .vocabulary = {"OKR"},
               .replacements = {{"okr", "OKR"}},
               .apps = {App("com.zoom"), App("com.browser", "meet.example.com/*")}}};
  // A default time is enough here, because only the exported text is reused, never compared.
  auto exported = BuildCommunityModeExport({}, m);
  ASSERT_TRUE(exported.ok()) << exported.error().message();
  const std::string text = exported->JSON().value();

  mode::Mode notes;
  notes.id = "notes";
  notes.name = "Notes";
  notes.apps = {App("com.zoom")};
  const std::vector<mode::Mode> local = {notes};
  // The local mode shares only the pattern-less app binding, so exactly one "app" conflict is
  // found; the second binding has a URL pattern that the local mode lacks. The last argument comes
  // back as transfer_conflicting_bindings.
  auto preview = PreviewCommunityModeImportWithOptions(text, {}, local, true);
  ASSERT_TRUE(preview.ok()) << preview.error().message();
  EXPECT_EQ(preview->action, "install");
  EXPECT_FALSE(preview->shadowed);
  EXPECT_TRUE(preview->transfer_conflicting_bindings);
  EXPECT_EQ(preview->package.mode.id, "community-meeting-notes-team");
  ASSERT_EQ(preview->binding_conflicts.size(), 1u);
  EXPECT_EQ(preview->binding_conflicts[0].conflict_kind, "app");

  auto decoded = DecodeCommunityModeExport(text);
  ASSERT_TRUE(decoded.ok());
  // Installing the decoded manifest into an empty list yields the same package that the preview
  // showed, so the preview is what an install would store.
  auto installed = InstallCommunityModePackage({}, CommunityModePackageFromManifest(*decoded));
  ASSERT_TRUE(installed.ok()) << installed.error().message();
  ASSERT_EQ(installed->size(), 1u);
  EXPECT_EQ(installed->front(), preview->package);
  EXPECT_EQ(installed->front().mode.prompt, "Write <minutes> & actions.");
  EXPECT_THAT(installed->front().mode.apps, ElementsAre(m.mode.apps[0], m.mode.apps[1]));

  // Previewing the same file once its package is installed reports an update instead of an
  // install, and the conflict still serialises with the local mode's binding.
  auto again = PreviewCommunityModeImportWithOptions(text, *installed, local, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->action, "update");
  EXPECT_TRUE(again->installed);
  EXPECT_EQ(base::json::Marshal(ToJSON(again->binding_conflicts[0])).value(),
            R"({"local_mode_id":"notes","local_mode_name":"Notes","conflict_kind":"app",)"
            R"("binding":{"bundle_id":"com.zoom"}})");
}

TEST(ModePackageExportTest, StrictDecoding) {
  // A minimal valid package, reused by the strict-decoding cases.
  const std::string package = R"({"id": "p", "name": "P", "mode": {"name": "M"}})";
  struct Case {
    std::string bytes;
    std::string want_error;
  };
  // Decoding is strict. The kind must match exactly, with no trimming. Unknown fields are rejected
  // at every level, including "enabled", which only installed packages carry. Wrong JSON types
  // fail, anything after the first object fails, and a truncated file fails. An unsupported schema
  // version is reported even when no package is present. A "private" field is accepted, and
  // validation errors from normalising the package come through unchanged.
  const Case cases[] = {
      {ModeFile(package), ""},
      {ModeFile(package, " talvor-mode-package "),
       "unsupported mode package kind \" talvor-mode-package \""},
      {ModeFile(R"({"id": "p", "name": "P", "mode": {"name": "M", "private": true}})"), ""},
      {ModeFile(R"({"id": "p", "name": "P", "enabled": true, "mode": {"name": "M"}})"),
       "invalid mode package JSON: json: unknown field \"enabled\""},
      {ModeFile(
           R"({"id": "p", "name": "P", "mode": {"name": "M", "apps": [{"bundle_id": "a", "x": 1}]}})"),
       "invalid mode package JSON: json: unknown field \"x\""},
      {ModeFile(R"({"id": "p", "name": "P", "mode": {"name": "M", "translate": "yes"}})"),
       "invalid mode package JSON: json: cannot unmarshal string into Go struct field "
       "WebMode.package.mode.translate of type bool"},
      {ModeFile(package) + "{}", "mode package must contain a single JSON object"},
      {ModeFile(package) + "x",
       "invalid mode package JSON: invalid character 'x' looking for "
       "beginning of value"},
      {ModeFile(package).substr(0, 40), "invalid mode package JSON: unexpected EOF"},
      {R"({"kind": "talvor-mode-package", "version": 3})",
       "unsupported mode package schema version 3"},
      {ModeFile(R"({"id": "p", "name": "P", "mode": {"id": "Bad", "name": "M"}})"),
       "mode \"M\" has invalid id \"Bad\": expected kebab-case slug"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText(DecodeCommunityModeExport(c.bytes)), c.want_error) << c.bytes;
  }
  // An accepted private flag is still cleared on decode, matching the export, which never writes
  // it.
  auto priv = DecodeCommunityModeExport(
      ModeFile(R"({"id": "p", "name": "P", "mode": {"name": "M", "private": true}})"));
  ASSERT_TRUE(priv.ok());
  EXPECT_FALSE(priv->mode.is_private);
}

TEST(ModePackagesTest, UpdateKeepsOverridesAndEnabledFlag) {
  // The installed copy is disabled and has its own activation overrides, both of which an update
  // must keep.
  CommunityModePackage installed_pkg = Pkg("x", "X", {App("a")}, /*enabled=*/false);
  installed_pkg.activation_override_apps = {App("b")};
  auto installed = NormalizeInstalledModePackages({Pkg("w", "W"), installed_pkg});
  ASSERT_TRUE(installed.ok());

  CommunityModePackage update = Pkg("x", "X v2", {App("c")});
  // Installing a package whose id is already present replaces it in place, so the order stays w,
  // x. The enabled flag and the overrides come from the installed copy; only the mode is new.
  auto next = InstallCommunityModePackage(*installed, update);
  ASSERT_TRUE(next.ok()) << next.error().message();
  EXPECT_THAT(IDs(*next), ElementsAre("w", "x"));
  EXPECT_FALSE((*next)[1].enabled);
  EXPECT_THAT((*next)[1].activation_override_apps, ElementsAre(App("b")));
  EXPECT_EQ((*next)[1].mode.name, "X v2");

  // A package with a new id is appended and comes in enabled, even though its own flag is false.
  auto added = InstallCommunityModePackage(*installed, Pkg("y", "Y", {}, /*enabled=*/false));
  ASSERT_TRUE(added.ok());
  EXPECT_TRUE(added->back().enabled);
}

TEST(ModePackagesTest, TwoEnabledPackagesCannotBindTheSameApplication) {
  // Two enabled packages may not both bind the same bundle id with no URL pattern, and the message
  // names both modes.
  auto first = InstallCommunityModePackage({}, Pkg("a", "Alpha", {App("com.app")}));
  ASSERT_TRUE(first.ok());
  const std::string conflict =
      "community mode conflicts: bundle_id \"com.app\" is assigned to both \"Alpha\" and \"Beta\"";
  EXPECT_EQ(ErrorText(InstallCommunityModePackage(*first, Pkg("b", "Beta", {App("com.app")}))),
            conflict);

  // Installed beside a disabled one, then enabled: refused the same way.
  auto disabled = SetCommunityModePackageEnabled(*first, "a", false);
  ASSERT_TRUE(disabled.ok());
  // A disabled package is left out of the conflict check, so this install succeeds; enabling that
  // package runs the check again and is refused.
  auto both = InstallCommunityModePackage(*disabled, Pkg("b", "Beta", {App("com.app")}));
  ASSERT_TRUE(both.ok()) << both.error().message();
  EXPECT_EQ(ErrorText(SetCommunityModePackageEnabled(*both, "a", true)),
            "community mode conflicts: bundle_id \"com.app\" is assigned to both \"Alpha\" and "
            "\"Beta\"");

  // Different URL patterns do not conflict; the same name does not either.
  EXPECT_TRUE(InstallCommunityModePackage(*first, Pkg("c", "Gamma", {App("com.app", "x.com")})).ok());
  EXPECT_TRUE(InstallCommunityModePackage(*first, Pkg("d", "Alpha", {App("com.app")})).ok());
}

TEST(ModePackagesTest, ActivationOverride) {
  // Overrides replace the mode's own apps for activation only, and the stored mode keeps its apps.
  // The package id and the bundle ids are trimmed before use.
  auto installed = InstallCommunityModePackage({}, Pkg("a", "A", {App("com.own")}));
  ASSERT_TRUE(installed.ok());
  auto overridden = SetCommunityModePackageActivationOverride(*installed, " a ", {App(" com.x ")});
  ASSERT_TRUE(overridden.ok()) << overridden.error().message();
  EXPECT_THAT((*overridden)[0].activation_override_apps, ElementsAre(App("com.x")));
  EXPECT_THAT((*overridden)[0].mode.apps, ElementsAre(App("com.own")));

  // An empty override list clears the overrides, so the mode's own apps apply again.
  auto restored = SetCommunityModePackageActivationOverride(*overridden, "a", {});
  ASSERT_TRUE(restored.ok());
  EXPECT_THAT((*restored)[0].activation_override_apps, IsEmpty());

  // Errors from this call carry no position prefix, unlike those from normalising a whole list.
  EXPECT_EQ(ErrorText(SetCommunityModePackageActivationOverride(*installed, "a", {App(" ")})),
            "bundle_id is required");
  EXPECT_EQ(ErrorText(SetCommunityModePackageActivationOverride(*installed, " ", {})),
            "mode package id is required");
  EXPECT_EQ(ErrorText(SetCommunityModePackageActivationOverride(*installed, "z", {})),
            "mode package \"z\" not found");

  // Overrides take part in the conflict check instead of the mode's own apps.
  auto other = InstallCommunityModePackage(*overridden, Pkg("b", "B", {App("com.own")}));
  ASSERT_TRUE(other.ok()) << other.error().message();
  // Package a now activates on its override instead of its own app, so b can claim that app;
  // giving b the same override that a has is refused.
  EXPECT_EQ(ErrorText(SetCommunityModePackageActivationOverride(*other, "b", {App("com.x")})),
            "community mode conflicts: bundle_id \"com.x\" is assigned to both \"A\" and \"B\"");
}

TEST(ModePackagesTest, EnableAndDeleteByTrimmedID) {
  auto installed = NormalizeInstalledModePackages({Pkg("a", "A"), Pkg("b", "B"), Pkg("c", "C")});
  ASSERT_TRUE(installed.ok());
  // Delete trims the id and keeps the remaining packages in order. Each call returns a new list,
  // so the original still has three entries at the end.
  auto removed = DeleteCommunityModePackage(*installed, " b ");
  ASSERT_TRUE(removed.ok());
  EXPECT_THAT(IDs(*removed), ElementsAre("a", "c"));
  EXPECT_EQ(ErrorText(DeleteCommunityModePackage(*installed, "\t")), "mode package id is required");
  EXPECT_EQ(ErrorText(SetCommunityModePackageEnabled(*installed, "q", true)),
            "mode package \"q\" not found");
  EXPECT_EQ(installed->size(), 3u);
}

TEST(ModePackagesTest, InstalledJSONForm) {
  // The installed form, unlike the export, carries enabled, private and the activation overrides,
  // and it omits url_pattern when the pattern is empty.
  CommunityModePackage p = Pkg("a", "A", {App("com.a")});
  p.activation_override_apps = {App("com.b", "b.com/*")};
  auto normalized = NormalizeInstalledModePackage(p);
  ASSERT_TRUE(normalized.ok());
  EXPECT_EQ(base::json::Marshal(ToJSON(*normalized)).value(),
            R"({"id":"a","name":"Package a","version":"1.0.0","enabled":true,)"
            R"("mode":{"id":"community-a","name":"A","language":"","translate":false,)"
            R"("private":false,"prompt":"","vocabulary":null,"replacements":null,)"
            R"("apps":[{"bundle_id":"com.a"}]},)"
            R"("activation_override_apps":[{"bundle_id":"com.b","url_pattern":"b.com/*"}]})");
}

}  // namespace
}  // namespace talvor::config
