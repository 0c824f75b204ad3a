/*
 * Tests how the Manager handles community packages: installed rule and mode packages merging into
 * the effective lists, each change writing community-assets.json and its last-good copy and then
 * reloading once, changes refused unless the assets file itself loaded, the legacy rule_packages
 * list moving out of config.yaml, and installs that transfer app bindings keeping both files
 * consistent under failure and concurrency. ManagerFixture supplies the data directory, the fake
 * credential store store_ whose calls can be made to fail, WriteConfig, Load and the change
 * recorder rec_.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "config/mode_packages.h"
#include "config/rule_packages.h"
#include "config/test_helpers.h"
#include "testing/log_capture.h"

namespace talvor::config {
namespace {

using test::App;
using test::ModeIDs;

using talvor::config::testfixture::ManagerFixture;
using talvor::config::testfixture::SetFlags;
using talvor::testing::ReadAll;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Two local modes, notes bound to com.zoom and email unbound, one vocabulary word and one
// replacement whose from-text ends in a space; the expectations below are set against these.
constexpr const char* kConfig =
    "model: small\n"
    "vocabulary: [kubernetes]\n"
    "replacements:\n"
    "    - from: \"TEH \"\n"
    "      to: The\n"
    "modes:\n"
    "    - id: notes\n"
    "      name: Notes\n"
    "      apps:\n"
    "        - bundle_id: com.zoom\n"
    "    - id: email\n"
    "      name: Email\n";

// Rule package dev is enabled and off is not; mode package meet asks for com.zoom, which local
// notes already holds, and mail's mode is named email, matching the local Email mode apart from
// case.
constexpr const char* kAssets = R"({
  "version": 1,
  "rule_packages": [
    {"id": "dev", "name": "Dev", "enabled": true, "vocabulary": ["Kubernetes", "gRPC"],
     "replacements": [{"from": "teh", "to": "the"}, {"from": "k8", "to": "k8s"}]},
    {"id": "off", "name": "Off", "enabled": false, "vocabulary": ["Nope"]}
  ],
  "mode_packages": [
    {"id": "meet", "name": "Meet", "enabled": true,
     "mode": {"name": "Meeting", "apps": [{"bundle_id": "com.zoom"}, {"bundle_id": "com.teams"}]}},
    {"id": "mail", "name": "Mail", "enabled": true, "mode": {"name": "email"}}
  ]
})";

class ManagerCommunityTest : public ManagerFixture {
 protected:
  std::string AssetsPath() const { return dir_ + "/community-assets.json"; }
  std::string AssetsBackupPath() const { return dir_ + "/community-assets.last-good.json"; }
  // Seals content with the assets file's key account and kind, creating the data directory first,
  // so the Manager reads it as a real assets file.
  void WriteAssets(const std::string& path, const std::string& content) {
    ASSERT_FALSE(store::EnsurePrivateDir(dir_));
    ASSERT_FALSE(WriteSecureFile(path, store_.get(), kCommunityAssetsKeyAccount,
                                 kCommunityAssetsFileKind, content, true));
  }
  bool Has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
  }
  // Decrypts through the same account; a failed read counts as a test failure and yields an empty
  // string.
  std::string ReadAssets(const std::string& path) {
    auto got = ReadSecureFile(path, store_.get(), kCommunityAssetsKeyAccount,
                              kCommunityAssetsFileKind);
    EXPECT_TRUE(got.ok()) << got.error().message();
    return got.ok() ? got->content : "";
  }
};

TEST_F(ManagerCommunityTest, InstalledPackagesJoinTheEffectiveLists) {
  WriteConfig(kConfig);
  WriteAssets(AssetsPath(), kAssets);
  auto m = Load();
  ASSERT_TRUE(m);
  // A primary load without errors compares equal to the default-constructed status.
  EXPECT_EQ(m->CommunityAssetsStatus(), CommunityAssetsStatus{});

  // The mail package is shadowed by the local Email mode; the meeting mode loses com.zoom.
  const std::vector<mode::Mode> modes = m->Modes();
  // Local modes keep their order and the surviving community mode follows them, its id being the
  // package id with community- in front.
  EXPECT_THAT(ModeIDs(modes), ElementsAre("notes", "email", "community-meet"));
  // com.zoom stays with notes, so the package's mode keeps only com.teams.
  EXPECT_THAT(modes[2].apps, ElementsAre(App("com.teams")));
  EXPECT_THAT(ModeIDs(m->LocalModes()), ElementsAre("notes", "email"));

  // kubernetes appears once, in the local spelling, and Nope from the disabled off package is
  // absent.
  EXPECT_EQ(m->Vocabulary(), (std::vector<std::string>{"Talvor", "gRPC", "kubernetes"}));
  // Only the package's k8 entry joins, ahead of the local one; the package's teh entry is not kept
  // next to the local TEH entry.
  EXPECT_EQ(m->Replacements(),
            (std::vector<mode::Replacement>{{"k8", "k8s", false}, {"TEH ", "The", false}}));
  // These list every installed package, whether enabled, disabled or shadowed.
  EXPECT_EQ(m->RulePackages().size(), 2u);
  EXPECT_EQ(m->ModePackages().size(), 2u);

  const std::vector<CommunityModePackageState> states = m->CommunityModePackageStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_FALSE(states[0].shadowed);
  // The meet package's request for com.zoom shows up as a conflict with the local notes mode.
  ASSERT_EQ(states[0].binding_conflicts.size(), 1u);
  EXPECT_EQ(states[0].binding_conflicts[0].local_mode_id, "notes");
  EXPECT_TRUE(states[1].shadowed);
  EXPECT_EQ(states[1].shadow_reason, "Local mode \"Email\" has the same name and takes priority.");
}

TEST_F(ManagerCommunityTest, InstallingAModePackageWritesBothFilesAndNotifies) {
  WriteConfig(kConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);

  CommunityModePackage p;
  p.name = "Standup";
  p.mode.name = "Standup";
  p.mode.apps = {App("com.slack")};
  // p has no id; the file below ends up holding the id community-standup.
  ASSERT_FALSE(m->UpdateModePackages([&p](const auto& list) {
    return InstallCommunityModePackage(list, p);
  }));

  EXPECT_THAT(ModeIDs(m->Modes()), ElementsAre("notes", "email", "community-standup"));
  ASSERT_EQ(rec_.changes().size(), 1u);
  // One successful change gives one notification, flagged as a modes change only.
  EXPECT_EQ(SetFlags(rec_.changes()[0]), (std::set<std::string>{"modes"}));
  const std::string written = ReadAssets(AssetsPath());
  EXPECT_THAT(written, HasSubstr("\"id\": \"community-standup\""));
  // The last-good copy is rewritten with the same content as the primary.
  EXPECT_EQ(ReadAssets(AssetsBackupPath()), written);

  // A refused change writes nothing and tells nobody.
  const std::string before = ReadAll(AssetsPath());
  // The change function's error comes back as it is; nothing is written, so there is no reload and
  // no notification.
  EXPECT_EQ(m->UpdateModePackages([](const auto& list) {
                 return SetCommunityModePackageEnabled(list, "nope", false);
               }).message(),
            "mode package \"nope\" not found");
  EXPECT_EQ(ReadAll(AssetsPath()), before);
  EXPECT_EQ(rec_.changes().size(), 1u);
}

TEST_F(ManagerCommunityTest, ChangesAreRefusedWhileRunningOnTheBackup) {
  WriteConfig(kConfig);
  // The unknown field surprise stops the primary from loading, so the manager runs on the backup's
  // packages.
  WriteAssets(AssetsPath(), R"({"version": 1, "surprise": true})");
  WriteAssets(AssetsBackupPath(), kAssets);
  const std::string primary = ReadAll(AssetsPath());
  const std::string backup = ReadAll(AssetsBackupPath());
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->CommunityAssetsStatus().source, kCommunityAssetsLastGood);
  EXPECT_EQ(m->RulePackages().size(), 2u);  // from the copy

  // Writes are refused while the packages came from the copy, and both files stay byte for byte as
  // they were.
  const base::Error err = m->UpdateRulePackages(
      [](const auto& list) { return InstallRulePackage(list, {.name = "New"}, true); });
  EXPECT_EQ(err.message(), kCommunityAssetsChangeRefusal);
  EXPECT_FALSE(m->ReplaceModePackages({}).ok());
  EXPECT_EQ(ReadAll(AssetsPath()), primary);
  EXPECT_EQ(ReadAll(AssetsBackupPath()), backup);

  // Once the file is fixed (the watcher's reload, here by hand), changes go through again.
  WriteAssets(AssetsPath(), kAssets);
  // ReloadNow reads the fixed primary, after which changes are accepted again.
  m->ReloadNow();
  EXPECT_EQ(m->CommunityAssetsStatus().source, kCommunityAssetsPrimary);
  EXPECT_FALSE(m->UpdateRulePackages(
      [](const auto& list) { return DeleteRulePackage(list, "off"); }));
  EXPECT_EQ(m->RulePackages().size(), 1u);
}

TEST_F(ManagerCommunityTest, EveryChangeIsRefusedUnlessTheFileLoaded) {
  struct Case {
    std::string name;
    std::string backup;  // empty: no copy
    std::string_view source;
  };
  // Two ways the primary fails to count as loaded: with a copy to fall back on, or with none,
  // which leaves the empty source.
  const Case cases[] = {
      {"running on the copy", kAssets, kCommunityAssetsLastGood},
      {"no packages at all", "", kCommunityAssetsEmpty},
  };
  CommunityModePackage meeting;
  meeting.name = "Meet";
  meeting.mode.name = "Meeting";
  meeting.mode.apps = {App("com.zoom")};
  // Every public way to change packages, including an install that transfers bindings, which must
  // be refused before config.yaml is touched.
  const std::pair<const char*, std::function<base::Error(Manager&)>> changes[] = {
      {"update rules",
       [](Manager& m) {
         return m.UpdateRulePackages(
             [](const auto& list) { return InstallRulePackage(list, {.name = "New"}, true); });
       }},
      {"update modes",
       [&](Manager& m) {
         return m.UpdateModePackages(
             [&](const auto& list) { return InstallCommunityModePackage(list, meeting); });
       }},
      {"replace rules", [](Manager& m) { return m.ReplaceRulePackages({}); }},
      {"replace modes", [](Manager& m) { return m.ReplaceModePackages({}); }},
      {"install", [&](Manager& m) { return m.InstallModePackage(meeting, false); }},
      {"install with transfer", [&](Manager& m) { return m.InstallModePackage(meeting, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(kConfig);
    // Version 3 is not accepted, so the primary never loads in either case.
    WriteAssets(AssetsPath(), R"({"version": 3})");
    if (c.backup.empty()) {
      ::unlink(AssetsBackupPath().c_str());
    } else {
      WriteAssets(AssetsBackupPath(), c.backup);
    }
    const std::string config = ReadAll(path_);
    const std::string primary = ReadAll(AssetsPath());
    const std::string backup = ReadAll(AssetsBackupPath());
    auto m = Load();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->CommunityAssetsStatus().source, c.source);
    for (const auto& [what, change] : changes) {
      EXPECT_EQ(change(*m).message(), kCommunityAssetsChangeRefusal) << what;
    }
    EXPECT_EQ(ReadAll(path_), config);  // the transfer left the user's bindings alone
    EXPECT_EQ(ReadAll(AssetsPath()), primary);
    EXPECT_EQ(ReadAll(AssetsBackupPath()), backup);
  }
}

TEST_F(ManagerCommunityTest, ABackupFailureStillReloadsBeforeItIsReported) {
  WriteConfig(kConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  // A directory where the last-good copy belongs makes the backup write fail after the primary is
  // written.
  ASSERT_EQ(::mkdir(AssetsBackupPath().c_str(), 0700), 0);
  const base::Error err = m->ReplaceRulePackages({RulePackage{.id = "a", .name = "A"}});
  EXPECT_THAT(err.message(), HasSubstr("write community assets backup: "));
  // The primary write counted, so the manager reloaded and already serves the new package despite
  // the error.
  ASSERT_EQ(m->RulePackages().size(), 1u);
  EXPECT_EQ(m->RulePackages()[0].id, "a");
}

std::vector<std::string> PackageIDs(const std::vector<RulePackage>& packages) {
  std::vector<std::string> out;
  for (const RulePackage& p : packages) out.push_back(p.id);
  return out;
}

TEST_F(ManagerCommunityTest, TheLegacyListMovesIntoTheAssetsFileAtLoad) {
  WriteConfig(
      "model: small\n"
      "rule_packages:\n"
      "    - {id: dev, name: Dev, enabled: true, vocabulary: [gRPC, Kubernetes]}\n"
      "    - {id: new, name: New, enabled: false, vocabulary: [Fresh]}\n");
  // The assets file already has dev, disabled and with older vocabulary, so the move has to merge
  // rather than overwrite.
  WriteAssets(AssetsPath(), R"({"version": 1, "rule_packages": [
      {"id": "dev", "name": "Dev", "enabled": false, "vocabulary": ["old"]}]})");
  {
    talvor::testing::LogCapture log;
    auto m = Load();
    ASSERT_TRUE(m);
    // A clean move logs nothing.
    EXPECT_THAT(log.lines(), IsEmpty());
    const std::string text = ReadSealed(path_);
    // config.yaml loses only the legacy list; other settings such as the model survive the
    // rewrite.
    EXPECT_FALSE(Has(text, "rule_packages")) << text;
    EXPECT_TRUE(Has(text, "model: small")) << text;

    // The installed package keeps its flag and takes the rest; a new one comes in enabled.
    const std::vector<RulePackage> packages = m->RulePackages();
    EXPECT_THAT(PackageIDs(packages), ElementsAre("dev", "new"));
    // dev keeps the installed disabled flag but takes the legacy vocabulary; new, though disabled
    // in the legacy list, comes in enabled.
    EXPECT_FALSE(packages[0].enabled);
    EXPECT_THAT(packages[0].vocabulary, ElementsAre("gRPC", "Kubernetes"));
    EXPECT_TRUE(packages[1].enabled);
    const std::string assets = ReadAssets(AssetsPath());
    EXPECT_THAT(assets, HasSubstr("\"id\": \"new\""));
    EXPECT_EQ(ReadAssets(AssetsBackupPath()), assets);
  }
  // Moved once: the next load writes neither file.
  const std::string config = ReadAll(path_);
  const std::string assets = ReadAll(AssetsPath());
  // With no legacy list left, a second load leaves both files unchanged.
  auto again = Load();
  ASSERT_TRUE(again);
  EXPECT_EQ(ReadAll(path_), config);
  EXPECT_EQ(ReadAll(AssetsPath()), assets);
}

TEST_F(ManagerCommunityTest, AMoveThatStopsBetweenTheTwoWritesLosesNothing) {
  WriteConfig(
      "claude:\n"
      "    api_key: sk-inline\n"
      "rule_packages:\n"
      "    - {id: dev, name: Dev, enabled: true, vocabulary: [gRPC]}\n");
  // The key cannot be stored, so config.yaml cannot be written without it.
  store_->FailSet("claude", base::NewError("keychain locked"));
  {
    talvor::testing::LogCapture log;
    auto m = Load();
    ASSERT_TRUE(m);
    // The failing key store stops the credential move, and the config.yaml rewrite that would drop
    // the legacy list fails for the same reason, as the two log lines show.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "config: could not migrate legacy LLM credentials: keychain locked",
                  "config: community asset migration skipped: keychain locked"}));
    const std::string text = ReadSealed(path_);
    EXPECT_TRUE(Has(text, "sk-inline")) << text;
    EXPECT_TRUE(Has(text, "rule_packages")) << text;
    // The packages reached the assets file even though config.yaml still holds the legacy list.
    EXPECT_THAT(ReadAssets(AssetsPath()), HasSubstr("\"id\": \"dev\""));
    // A change the user makes before the next start.
    ASSERT_FALSE(m->UpdateRulePackages(
        [](const auto& list) { return SetRulePackageEnabled(list, "dev", false); }));
  }
  // Clearing the failure lets the next load finish both moves.
  store_->FailSet("claude", {});

  auto m = Load();
  ASSERT_TRUE(m);
  const std::string text = ReadSealed(path_);
  EXPECT_FALSE(Has(text, "rule_packages")) << text;
  EXPECT_FALSE(Has(text, "sk-inline")) << text;
  ASSERT_TRUE(store_->Get("claude").ok());
  EXPECT_EQ(*store_->Get("claude"), "sk-inline");
  const std::vector<RulePackage> packages = m->RulePackages();
  EXPECT_THAT(PackageIDs(packages), ElementsAre("dev"));
  // The user's disable survives: installing the legacy list again does not override the installed
  // flag.
  EXPECT_FALSE(packages[0].enabled);
}

TEST_F(ManagerCommunityTest, NothingMovesOnFallbackSettings) {
  // The primary is unparseable YAML, so the settings come from the last-good copy with its legacy
  // list.
  WriteLastGood("rule_packages:\n    - {id: dev, name: Dev, enabled: true}\n");
  WriteConfig("rule_packages: [\n");
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Status().source, kStatusLastGood);
  // With no installed packages, RulePackages falls back to the settings' legacy list.
  EXPECT_THAT(PackageIDs(m->RulePackages()), ElementsAre("dev"));  // the copy's legacy list
  EXPECT_EQ(ReadSealed(path_), "rule_packages: [\n");
  // Nothing moved: config.yaml is untouched, the assets file holds only the empty document, and
  // the last-good copy has no content.
  EXPECT_EQ(ReadAssets(AssetsPath()), kEmptyCommunityAssetsDocument);
  EXPECT_EQ(ReadAll(AssetsBackupPath()), "");
}

// Asks for com.zoom, which the local notes mode holds in kConfig, and for com.teams, which no mode
// holds.
CommunityModePackage MeetingPackage() {
  CommunityModePackage p;
  p.name = "Meet";
  p.mode.name = "Meeting";
  p.mode.apps = {App("com.zoom"), App("com.teams")};
  return p;
}

TEST_F(ManagerCommunityTest, AnInstallThatTransfersMovesTheBindingsToThePackage) {
  WriteConfig(kConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  rec_.Attach(*m);

  ASSERT_FALSE(m->InstallModePackage(MeetingPackage(), /*transfer_bindings=*/true));
  // notes gave up com.zoom, and the package's mode now has both apps.
  EXPECT_THAT(m->LocalModes()[0].apps, IsEmpty());
  const std::vector<mode::Mode> modes = m->Modes();
  ASSERT_THAT(ModeIDs(modes), ElementsAre("notes", "email", "community-meet"));
  EXPECT_THAT(modes[2].apps, ElementsAre(App("com.zoom"), App("com.teams")));
  // The transferred binding is gone from config.yaml itself, not just hidden.
  EXPECT_FALSE(Has(ReadSealed(path_), "com.zoom"));
  EXPECT_THAT(ReadAssets(AssetsPath()), HasSubstr("\"id\": \"community-meet\""));
  const std::vector<CommunityModePackageState> states = m->CommunityModePackageStates();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_THAT(states[0].binding_conflicts, IsEmpty());
  // One reload for both files.
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_EQ(SetFlags(rec_.changes()[0]), (std::set<std::string>{"modes"}));

  // Without the transfer the user's mode keeps the binding and the package goes without it.
  ASSERT_FALSE(m->AssignAppToMode("email", App("com.teams")));
  CommunityModePackage chat;
  chat.name = "Chat";
  chat.mode.name = "Chat";
  chat.mode.apps = {App("com.teams"), App("com.chat")};
  ASSERT_FALSE(m->UpdateModePackages(
      [](const auto& list) { return DeleteCommunityModePackage(list, "meet"); }));
  // Without a transfer, com.teams, now held by local email, is left out of the chat mode, which
  // keeps com.chat.
  ASSERT_FALSE(m->InstallModePackage(chat, /*transfer_bindings=*/false));
  EXPECT_THAT(m->LocalModes()[1].apps, ElementsAre(App("com.teams")));
  EXPECT_THAT(m->Modes().back().apps, ElementsAre(App("com.chat")));
}

TEST_F(ManagerCommunityTest, AFailedInstallKeepsTheTransferredBindings) {
  WriteConfig(std::string(kConfig) +
              "custom_llm_providers:\n"
              "    - {name: Local, provider_id: local, base_url: 'http://127.0.0.1:8080', "
              "auth_mode: none}\n");
  // The provider with auth none gives the config.yaml write an unused account to delete, the hook
  // used below.
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string config = ReadSealed(path_);
  const std::string assets = ReadAll(AssetsPath());

  // config.yaml is written, then the packages cannot be: right after that write (which drops
  // the provider's unused account) the store stops handing out the assets file's key.
  store_->AfterDelete([this](std::string_view account) {
    if (account == "custom:local") {
      store_->FailGet(kCommunityAssetsKeyAccount, base::NewError("keychain locked"));
    }
  });
  const base::Error err = m->InstallModePackage(MeetingPackage(), /*transfer_bindings=*/true);
  EXPECT_THAT(err.message(), HasSubstr("write community assets: "));
  EXPECT_THAT(err.message(), HasSubstr("keychain locked"));
  // The failed install put config.yaml back to its earlier contents and left the assets file
  // alone.
  EXPECT_EQ(ReadSealed(path_), config);
  EXPECT_EQ(ReadAll(AssetsPath()), assets);

  store_->AfterDelete(nullptr);
  store_->FailGet(kCommunityAssetsKeyAccount, {});
  // Once the store recovers, a reload shows notes still holding com.zoom and no package installed.
  m->ReloadNow();
  EXPECT_THAT(m->LocalModes()[0].apps, ElementsAre(App("com.zoom")));
  EXPECT_THAT(m->ModePackages(), IsEmpty());
}

TEST_F(ManagerCommunityTest, AnInstallThatCannotBeMadeTransfersNothing) {
  WriteConfig(kConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  CommunityModePackage slack;
  slack.name = "Chat";
  slack.mode.name = "Chat";
  slack.mode.apps = {App("com.slack")};
  // Chat now holds com.slack among the enabled packages.
  ASSERT_FALSE(m->InstallModePackage(slack, /*transfer_bindings=*/false));
  rec_.Attach(*m);
  const std::string config = ReadAll(path_);
  const std::string assets = ReadAll(AssetsPath());

  // Asks for the local mode's com.zoom, and for com.slack, which another enabled package has.
  CommunityModePackage meeting = MeetingPackage();
  meeting.mode.apps.push_back(App("com.slack"));
  // The conflict with Chat is found inside the assets change, before config.yaml is written, so
  // nothing is transferred.
  EXPECT_EQ(m->InstallModePackage(meeting, /*transfer_bindings=*/true).message(),
            "community mode conflicts: bundle_id \"com.slack\" is assigned to both \"Chat\" and "
            "\"Meeting\"");
  EXPECT_EQ(ReadAll(path_), config);
  EXPECT_EQ(ReadAll(AssetsPath()), assets);
  EXPECT_THAT(m->LocalModes()[0].apps, ElementsAre(App("com.zoom")));
  // No write took place, so nobody was notified.
  EXPECT_THAT(rec_.changes(), IsEmpty());

  // A package that does not normalise is refused before anything is read.
  CommunityModePackage nameless = MeetingPackage();
  nameless.name = " ";
  // Normalisation fails on a blank name, before either file is read.
  EXPECT_EQ(m->InstallModePackage(nameless, true).message(), "mode package name is required");
  EXPECT_EQ(ReadAll(path_), config);
}

TEST_F(ManagerCommunityTest, ATransferIsRefusedOnFallbackSettings) {
  WriteLastGood(kConfig);
  // Unparseable primary settings put the manager on the last-good copy, where a transfer must not
  // write config.yaml.
  WriteConfig("modes: [\n");
  auto m = Load();
  ASSERT_TRUE(m);
  const std::string assets = ReadAll(AssetsPath());
  EXPECT_EQ(m->InstallModePackage(MeetingPackage(), /*transfer_bindings=*/true).message(),
            kFallbackSaveRefusal);
  EXPECT_EQ(ReadSealed(path_), "modes: [\n");
  EXPECT_EQ(ReadAll(AssetsPath()), assets);
}

TEST_F(ManagerCommunityTest, TransfersRunAlongsideReloadsAndOtherPackageChanges) {
  WriteConfig(
      "modes:\n"
      "    - id: notes\n"
      "      name: Notes\n"
      "      apps: [{bundle_id: com.a}, {bundle_id: com.b}, {bundle_id: com.c}]\n");
  auto m = Load();
  ASSERT_TRUE(m);
  // Each install transfers one of the three apps of notes to a new package.
  std::thread installer([&] {
    for (const char* app : {"com.a", "com.b", "com.c"}) {
      CommunityModePackage p;
      p.name = std::string("Pack ") + app;
      p.mode.name = p.name;
      p.mode.apps = {App(app)};
      EXPECT_FALSE(m->InstallModePackage(p, /*transfer_bindings=*/true)) << app;
    }
  });
  // Meanwhile a second thread reloads, installs rule packages and reads the modes.
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) {
      m->ReloadNow();
      EXPECT_FALSE(m->UpdateRulePackages([i](const auto& list) {
        return InstallRulePackage(list, {.name = "Words " + std::to_string(i)}, true);
      }));
      (void)m->Modes();
    }
  });
  installer.join();
  other.join();
  // All three transfers landed: notes holds nothing, and the effective modes are notes plus the
  // three community modes.
  EXPECT_THAT(m->LocalModes()[0].apps, IsEmpty());
  EXPECT_EQ(m->ModePackages().size(), 3u);
  EXPECT_EQ(m->RulePackages().size(), 3u);
  EXPECT_EQ(m->Modes().size(), 4u);
}

}  // namespace
}  // namespace talvor::config
