#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/manager.h"
#include "config/manager_test_fixture.h"
#include "config/mode_packages.h"
#include "config/rule_packages.h"

namespace talvor::config {
namespace {

using talvor::config::testfixture::ManagerFixture;
using talvor::config::testfixture::SetFlags;
using talvor::testing::ReadAll;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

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

mode::AppBinding App(std::string bundle_id) {
  mode::AppBinding a;
  a.bundle_id = std::move(bundle_id);
  return a;
}

std::vector<std::string> ModeIDs(const std::vector<mode::Mode>& modes) {
  std::vector<std::string> out;
  for (const mode::Mode& m : modes) out.push_back(m.id);
  return out;
}

class ManagerCommunityTest : public ManagerFixture {
 protected:
  std::string AssetsPath() const { return dir_ + "/community-assets.json"; }
  std::string AssetsBackupPath() const { return dir_ + "/community-assets.last-good.json"; }
  void WriteAssets(const std::string& path, const std::string& content) {
    ASSERT_FALSE(store::EnsurePrivateDir(dir_));
    ASSERT_FALSE(WriteSecureFile(path, store_.get(), kCommunityAssetsKeyAccount,
                                 kCommunityAssetsFileKind, content, true));
  }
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
  EXPECT_EQ(m->CommunityAssetsStatus(), CommunityAssetsStatus{});

  // The mail package is shadowed by the local Email mode; the meeting mode loses com.zoom.
  const std::vector<mode::Mode> modes = m->Modes();
  EXPECT_THAT(ModeIDs(modes), ElementsAre("notes", "email", "community-meet"));
  EXPECT_THAT(modes[2].apps, ElementsAre(App("com.teams")));
  EXPECT_THAT(ModeIDs(m->LocalModes()), ElementsAre("notes", "email"));

  EXPECT_EQ(m->Vocabulary(), (std::vector<std::string>{"Talvor", "gRPC", "kubernetes"}));
  EXPECT_EQ(m->Replacements(),
            (std::vector<mode::Replacement>{{"k8", "k8s", false}, {"TEH ", "The", false}}));
  EXPECT_EQ(m->RulePackages().size(), 2u);
  EXPECT_EQ(m->ModePackages().size(), 2u);

  const std::vector<CommunityModePackageState> states = m->CommunityModePackageStates();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_FALSE(states[0].shadowed);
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
  ASSERT_FALSE(m->UpdateModePackages([&p](const auto& list) {
    return InstallCommunityModePackage(list, p);
  }));

  EXPECT_THAT(ModeIDs(m->Modes()), ElementsAre("notes", "email", "community-standup"));
  ASSERT_EQ(rec_.changes().size(), 1u);
  EXPECT_EQ(SetFlags(rec_.changes()[0]), (std::set<std::string>{"modes"}));
  const std::string written = ReadAssets(AssetsPath());
  EXPECT_THAT(written, HasSubstr("\"id\": \"community-standup\""));
  EXPECT_EQ(ReadAssets(AssetsBackupPath()), written);

  // A refused change writes nothing and tells nobody.
  const std::string before = ReadAll(AssetsPath());
  EXPECT_EQ(m->UpdateModePackages([](const auto& list) {
                 return SetCommunityModePackageEnabled(list, "nope", false);
               }).message(),
            "mode package \"nope\" not found");
  EXPECT_EQ(ReadAll(AssetsPath()), before);
  EXPECT_EQ(rec_.changes().size(), 1u);
}

TEST_F(ManagerCommunityTest, ChangesAreRefusedWhileRunningOnTheBackup) {
  WriteConfig(kConfig);
  WriteAssets(AssetsPath(), R"({"version": 1, "surprise": true})");
  WriteAssets(AssetsBackupPath(), kAssets);
  const std::string primary = ReadAll(AssetsPath());
  const std::string backup = ReadAll(AssetsBackupPath());
  auto m = Load();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->CommunityAssetsStatus().source, kCommunityAssetsLastGood);
  EXPECT_EQ(m->RulePackages().size(), 2u);  // from the copy

  const base::Error err = m->UpdateRulePackages(
      [](const auto& list) { return InstallRulePackage(list, {.name = "New"}, true); });
  EXPECT_EQ(err.message(), kCommunityAssetsChangeRefusal);
  EXPECT_FALSE(m->ReplaceModePackages({}).ok());
  EXPECT_EQ(ReadAll(AssetsPath()), primary);
  EXPECT_EQ(ReadAll(AssetsBackupPath()), backup);

  // Once the file is fixed (the watcher's reload, here by hand), changes go through again.
  WriteAssets(AssetsPath(), kAssets);
  m->ReloadNow();
  EXPECT_EQ(m->CommunityAssetsStatus().source, kCommunityAssetsPrimary);
  EXPECT_FALSE(m->UpdateRulePackages(
      [](const auto& list) { return DeleteRulePackage(list, "off"); }));
  EXPECT_EQ(m->RulePackages().size(), 1u);
}

TEST_F(ManagerCommunityTest, ABackupFailureStillReloadsBeforeItIsReported) {
  WriteConfig(kConfig);
  auto m = Load();
  ASSERT_TRUE(m);
  ASSERT_EQ(::mkdir(AssetsBackupPath().c_str(), 0700), 0);
  const base::Error err = m->ReplaceRulePackages({RulePackage{.id = "a", .name = "A"}});
  EXPECT_THAT(err.message(), HasSubstr("write community assets backup: "));
  ASSERT_EQ(m->RulePackages().size(), 1u);
  EXPECT_EQ(m->RulePackages()[0].id, "a");
}

}  // namespace
}  // namespace talvor::config
