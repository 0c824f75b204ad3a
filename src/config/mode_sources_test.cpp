/*
 * Tests how local modes and community packages combine into the effective mode list: shadowing by
 * id or name, binding conflicts and their kinds, and the removal of transferred bindings from the
 * settings page's modes. The helpers build runtime local modes, and packages whose mode id is
 * already "community-" plus the package id, so these functions are tested without install-time
 * normalisation.
 */
#include "config/mode_sources.h"
#include "config/test_helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace talvor::config {
namespace {

using test::App;
using test::ModeIDs;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A runtime local mode with only an id, a name and its bindings; every other field stays at its
// default.
mode::Mode Local(std::string id, std::string name, std::vector<mode::AppBinding> apps = {}) {
  mode::Mode m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.apps = std::move(apps);
  return m;
}

// The mode id is set directly to "community-" plus the package id, which is the form the effective
// list reports.
CommunityModePackage Package(std::string id, std::string mode_name,
                             std::vector<mode::AppBinding> apps = {}, bool enabled = true) {
  CommunityModePackage p;
  p.id = id;
  p.name = "Package " + id;
  p.enabled = enabled;
  p.mode.id = "community-" + id;
  p.mode.name = std::move(mode_name);
  p.mode.apps = std::move(apps);
  return p;
}

TEST(CommunityModeShadowTest, Table) {
  // The third local name has blanks around it, to show that names match after trimming while the
  // reason quotes the name as stored.
  const std::vector<mode::Mode> local = {Local("notes", "Notes"), Local("community-x", "Mine"),
                                         Local("standup", " standup ")};
  struct Case {
    std::string id;
    std::string name;
    bool shadowed;
    std::string reason;
  };
  // Each row is one community mode checked against all three local modes. A blank community name
  // shadows nothing. "Community-X" passes the id check because ids compare exactly, and it then
  // finds no name match either.
  const Case cases[] = {
      {"community-x", "Other", true, "Local mode \"Mine\" already uses mode id \"community-x\"."},
      {"community-y", "Standup", true,
       "Local mode \" standup \" has the same name and takes priority."},
      {"community-z", " NOTES ", true, "Local mode \"Notes\" has the same name and takes priority."},
      {"community-w", "Fresh", false, ""},
      {"community-v", "  ", false, ""},
      {"Community-X", "Other", false, ""},  // ids compare exactly
  };
  for (const Case& c : cases) {
    CommunityModeShadowState got = CommunityModeShadow(local, Local(c.id, c.name));
    EXPECT_EQ(got.shadowed, c.shadowed) << c.id;
    EXPECT_EQ(got.reason, c.reason) << c.id;
  }
}

TEST(CommunityModeBindingConflictsTest, Table) {
  struct Case {
    std::string name;
    mode::AppBinding local;
    mode::AppBinding community;
    std::vector<std::string> kinds;
  };
  // Each row pairs one local binding with one community binding, and kinds lists the conflicts
  // expected, empty when the two may coexist. Extra blanks on the community side show that
  // trimming applies to both bundle ids and patterns.
  const Case cases[] = {
      {"same app, no patterns", App("com.app"), App(" com.app "), {"app"}},
      {"same app, same pattern after trimming", App("com.b", "x.com/*"), App("com.b", " x.com/* "),
       {"url"}},
      {"same app, different patterns", App("com.b", "x.com/*"), App("com.b", "y.com/*"), {}},
      {"pattern against none", App("com.b", "x.com/*"), App("com.b"), {}},
      {"none against pattern", App("com.b"), App("com.b", "x.com/*"), {}},
      {"bundle ids compare exactly", App("com.app"), App("COM.APP"), {}},
  };
  for (const Case& c : cases) {
    // Each call uses one local mode "l" with one binding and one community mode "c" with one
    // binding, so at most one conflict can come back.
    auto got = CommunityModeBindingConflicts({Local("l", "L", {c.local})}, Local("c", "C", {c.community}));
    std::vector<std::string> kinds;
    for (const auto& conflict : got) kinds.push_back(conflict.conflict_kind);
    EXPECT_EQ(kinds, c.kinds) << c.name;
    for (const auto& conflict : got) {
      EXPECT_EQ(conflict.local_mode_id, "l");
      EXPECT_EQ(conflict.local_mode_name, "L");
      EXPECT_EQ(conflict.binding, c.local);  // the local mode's binding, as it stands
    }
  }
}

TEST(EffectiveModesTest, LocalModesFirstThenUnshadowedEnabledPackages) {
  const std::vector<mode::Mode> local = {
      Local("notes", "Notes", {App("com.zoom"), App("com.browser", "docs.example.com/*")}),
      Local("email", "Email")};
  // Covers each path. meet overlaps the local notes mode twice, off is disabled, and dup is
  // shadowed by the local Email name. solo binds the same app as notes but with a URL pattern,
  // which is no conflict.
  const std::vector<CommunityModePackage> packages = {
      Package("meet", "Meeting", {App("com.zoom"), App("com.teams"),
                                  App("com.browser", "docs.example.com/*"),
                                  App("com.browser", "meet.example.com/*")}),
      Package("off", "Off", {}, /*enabled=*/false),
      Package("dup", "email"),  // shadowed by name
      Package("solo", "Solo", {App("com.zoom", "zoom.us/*")})};
  auto modes = EffectiveModesFromSources(local, packages);
  // Disabled and shadowed packages are left out, and community modes follow the local ones in
  // package order.
  EXPECT_THAT(ModeIDs(modes), ElementsAre("notes", "email", "community-meet", "community-solo"));
  // The meeting mode loses the app and the address the local mode holds, and keeps the rest.
  EXPECT_THAT(modes[2].apps,
              ElementsAre(App("com.teams"), App("com.browser", "meet.example.com/*")));
  EXPECT_THAT(modes[3].apps, ElementsAre(App("com.zoom", "zoom.us/*")));
  // The local modes are untouched.
  EXPECT_EQ(modes[0], local[0]);

  // A shadowed package stays installed and enabled; its state says why it is missing.
  auto states = CommunityModePackageStates(local, packages);
  ASSERT_EQ(states.size(), 4u);
  // States cover all four packages, disabled and shadowed ones included; meet's two conflicts are
  // one app conflict and one URL conflict.
  EXPECT_TRUE(states[2].shadowed);
  EXPECT_TRUE(states[2].package.enabled);
  EXPECT_EQ(states[2].shadow_reason, "Local mode \"Email\" has the same name and takes priority.");
  EXPECT_EQ(states[0].binding_conflicts.size(), 2u);
  // With no shadowing and no conflicts, the state's JSON is the package's fields plus
  // shadowed:false, with no reason and no conflict list.
  EXPECT_EQ(base::json::Marshal(ToJSON(states[3])).value(),
            R"({"id":"solo","name":"Package solo","enabled":true,"mode":{"id":"community-solo",)"
            R"("name":"Solo","language":"","translate":false,"private":false,"prompt":"",)"
            R"("vocabulary":null,"replacements":null,"apps":[{"bundle_id":"com.zoom",)"
            R"("url_pattern":"zoom.us/*"}]},"shadowed":false})");
}

TEST(EffectiveModesTest, OverridesReplaceTheModesOwnBindings) {
  CommunityModePackage p = Package("p", "P", {App("com.own")});
  // The overrides take the place of the mode's own binding entirely, and the override that the
  // local notes mode already binds is then dropped.
  p.activation_override_apps = {App("com.zoom"), App("com.other")};
  auto modes = EffectiveModesFromSources({Local("notes", "Notes", {App("com.zoom")})}, {p});
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_THAT(modes[1].apps, ElementsAre(App("com.other")));
}

TEST(EffectiveModesTest, BuiltInModesStandInForAnEmptyConfiguration) {
  // No configured modes gives the built-in set, and a package whose name clashes with none of them
  // is appended after it.
  auto local = LocalModesFromRaw({});
  EXPECT_EQ(local, mode::BuiltinModes());
  auto modes = EffectiveModesFromSources(local, {Package("p", "Fresh Package Mode")});
  EXPECT_EQ(modes.size(), local.size() + 1);
}

TEST(RemoveTransferredBindingsTest, RemovesExactlyTheConflictingBindings) {
  WebMode notes{.id = "notes", .name = "Notes",
                .apps = {App("com.zoom"), App("com.browser", "docs.example.com/*"),
                         App("com.browser", "mail.example.com/*"), App("com.slack")}};
  WebMode email{.id = "email", .name = "Email", .apps = {App("com.mail")}};
  const std::vector<WebMode> modes = {notes, email};
  // Conflicts are computed against the runtime forms of these two modes, while the removal edits
  // their settings-page forms.
  const std::vector<mode::Mode> local = {WebModeToRuntimeMode(notes), WebModeToRuntimeMode(email)};
  CommunityModePackage p = Package("meet", "Meeting",
                                   {App("com.zoom"), App("com.browser", "docs.example.com/*")});
  auto conflicts = ResolveCommunityModeBindingConflicts(local, p);
  ASSERT_EQ(conflicts.size(), 2u);

  // Only the two bindings named by the conflicts are removed from notes. Its other browser
  // binding, with a different pattern, and the unrelated app both stay, and email is untouched.
  auto changed = RemoveTransferredBindingsFromModes(modes, conflicts);
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  EXPECT_THAT((*changed)[0].apps,
              ElementsAre(App("com.browser", "mail.example.com/*"), App("com.slack")));
  EXPECT_EQ((*changed)[1], email);

  // Once transferred the community mode keeps both bindings.
  std::vector<mode::Mode> after = {WebModeToRuntimeMode((*changed)[0]), local[1]};
  // After the transfer, notes no longer holds either binding, so the community mode keeps both.
  auto effective = EffectiveModesFromSources(after, {p});
  EXPECT_THAT(effective.back().apps, ElementsAre(App("com.zoom"), App("com.browser", "docs.example.com/*")));

  // An empty conflict list returns the modes unchanged.
  auto unchanged = RemoveTransferredBindingsFromModes(modes, {});
  ASSERT_TRUE(unchanged.ok());
  EXPECT_EQ(*unchanged, modes);
}

TEST(RemoveTransferredBindingsTest, FailuresChangeNothing) {
  const std::vector<WebMode> modes = {{.id = "notes", .name = "Notes", .apps = {App("com.zoom")}}};
  // A local mode id that trims to nothing cannot name a mode, so the call refuses it.
  CommunityModeBindingConflict no_id{.local_mode_id = " ", .local_mode_name = "Nameless",
                                     .conflict_kind = "app", .binding = App("com.zoom")};
  auto missing_id = RemoveTransferredBindingsFromModes(modes, {no_id});
  ASSERT_FALSE(missing_id.ok());
  EXPECT_EQ(missing_id.error().message(),
            "cannot transfer activation bindings from a local mode without an id");

  CommunityModeBindingConflict gone = no_id;
  gone.local_mode_id = "gone";
  CommunityModeBindingConflict good = no_id;
  good.local_mode_id = "notes";
  // The "notes" group is applied to the copy first, yet the later unknown id fails the whole call,
  // and the input list still holds its binding.
  auto unknown = RemoveTransferredBindingsFromModes(modes, {good, gone});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(),
            "local mode \"gone\" could not be updated while transferring activation bindings");
  EXPECT_THAT(modes[0].apps, ElementsAre(App("com.zoom")));
}

TEST(RemoveTransferredBindingsTest, OnTheSettingsDocumentOnlyTheModesChange) {
  WebConfig doc;
  doc.model = "small";
  doc.vocabulary = {"gRPC"};
  // Other document fields are set, so the test can show that only the modes change.
  doc.modes = {{.id = "notes", .name = "Notes", .apps = {App("com.zoom"), App("com.slack")}}};
  const CommunityModeBindingConflict zoom{.local_mode_id = "notes", .local_mode_name = "Notes",
                                          .conflict_kind = "app", .binding = App("com.zoom")};

  auto changed = RemoveTransferredCommunityModeBindings(doc, {zoom});
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  EXPECT_THAT(changed->modes[0].apps, ElementsAre(App("com.slack")));
  // Putting the original modes back must give the original document, which shows that nothing else
  // was touched.
  WebConfig rest = *changed;
  rest.modes = doc.modes;
  EXPECT_EQ(rest, doc);

  auto same = RemoveTransferredCommunityModeBindings(doc, {});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, doc);

  CommunityModeBindingConflict gone = zoom;
  gone.local_mode_id = "gone";
  // One unknown mode id among valid conflicts fails the document-level call as well, with the same
  // message.
  auto failed = RemoveTransferredCommunityModeBindings(doc, {zoom, gone});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "local mode \"gone\" could not be updated while transferring activation bindings");
}

}  // namespace
}  // namespace talvor::config
