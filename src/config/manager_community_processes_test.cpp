// The application, the command line and the MCP server each make package changes in one data
// directory, with one credential store between them. Here two processes do so at once: each is
// this test executable run again on the child test below, told through the environment where
// the files are and which packages are its own.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/oserror.h"
#include "config/community_assets.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/mode_packages.h"
#include "config/rule_packages.h"
#include "config/sealed_store.h"
#include "store/private_files.h"
#include "testing/files.h"
#include "testing/temp_home.h"

extern char** environ;

namespace talvor::config {
namespace {

// "<data dir>\n<keychain dir>\n<package prefix>\n<start file>" for a child.
constexpr const char* kChildEnv = "TALVOR_TEST_PACKAGE_CHILD";
constexpr const char* kChildTest = "ManagerCommunityProcessTest.DISABLED_InstallsItsShare";
constexpr int kEach = 8;  // rule packages and mode packages, each, per process

std::string RuleID(const std::string& prefix, int i) {
  return prefix + "-words-" + std::to_string(i);
}
std::string ModePackageID(const std::string& prefix, int i) {
  return prefix + "-mode-" + std::to_string(i);
}

std::shared_ptr<CredentialStore> SharedStore(const std::string& keychain_dir) {
  return std::make_shared<SealedFileCredentialStore>(keychain_dir,
                                                     std::string(kCredentialService));
}

std::string ExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  return n > 0 ? buf.substr(0, static_cast<std::size_t>(n)) : std::string();
}

pid_t SpawnChild(const std::string& share) {
  const std::string exe = ExecutablePath();
  std::string filter = std::string("--gtest_filter=") + kChildTest;
  std::string also = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), filter.data(), also.data(), nullptr};
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.push_back(std::string(kChildEnv) + "=" + share);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

TEST(ManagerCommunityProcessTest, TwoProcessesInstallingAtOnceLoseNothing) {
  ASSERT_EQ(std::getenv(kChildEnv), nullptr);
  const std::string root = talvor::testing::TempHome();
  const std::string data = root + "/data";
  const std::string keychain = root + "/keychain";
  const std::string start = root + "/start";
  ASSERT_FALSE(store::EnsurePrivateDir(data));
  const std::shared_ptr<CredentialStore> store = SharedStore(keychain);
  // config.yaml is there already (with its key in the shared store); community-assets.json is
  // not, so both processes also race to create it.
  ASSERT_FALSE(WriteSecureFile(data + "/config.yaml", store.get(), kConfigKeyAccount,
                               kConfigFileKind,
                               "modes:\n    - id: notes\n      name: Notes\n", true));

  const std::vector<std::string> prefixes = {"left", "right"};
  std::vector<pid_t> children;
  for (const std::string& prefix : prefixes) {
    const pid_t pid = SpawnChild(data + "\n" + keychain + "\n" + prefix + "\n" + start);
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  talvor::testing::WriteAll(start, "go");
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  }

  std::set<std::string> want_rules, want_modes;
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < kEach; ++i) {
      want_rules.insert(RuleID(prefix, i));
      want_modes.insert(ModePackageID(prefix, i));
    }
  }
  const LoadedCommunityAssets loaded = LoadCommunityAssets(data, store.get());
  ASSERT_EQ(loaded.status.source, kCommunityAssetsPrimary);
  std::set<std::string> rules, modes;
  for (const RulePackage& p : loaded.assets.rule_packages) rules.insert(p.id);
  for (const CommunityModePackage& p : loaded.assets.mode_packages) modes.insert(p.id);
  EXPECT_EQ(rules, want_rules);
  EXPECT_EQ(modes, want_modes);
  EXPECT_EQ(loaded.assets.rule_packages.size(), want_rules.size());
  EXPECT_EQ(loaded.assets.mode_packages.size(), want_modes.size());

  // The last-good copy holds the same, and a manager sees every community mode.
  auto backup = ReadCommunityAssetsFile(data + "/community-assets.last-good.json", store.get());
  ASSERT_TRUE(backup.ok()) << backup.error().message();
  EXPECT_EQ(*backup, loaded.assets);
  ManagerOptions opts;
  opts.store = store;
  auto m = Manager::Load(data + "/config.yaml", opts);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ((*m)->Modes().size(), 1 + want_modes.size());
  EXPECT_EQ((*m)->Vocabulary().size(), 1 + want_rules.size());
}

// One process's share of the test above; not a test of its own.
TEST(ManagerCommunityProcessTest, DISABLED_InstallsItsShare) {
  const char* share = std::getenv(kChildEnv);
  ASSERT_NE(share, nullptr) << "run by TwoProcessesInstallingAtOnceLoseNothing";
  std::istringstream lines(share);
  std::string data, keychain, prefix, start;
  ASSERT_TRUE(std::getline(lines, data) && std::getline(lines, keychain) &&
              std::getline(lines, prefix) && std::getline(lines, start));

  // Both processes start together, so that their loads and changes overlap.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!base::PathExists(start).value_or(false)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ManagerOptions opts;
  opts.store = SharedStore(keychain);
  auto loaded = Manager::Load(data + "/config.yaml", opts);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  Manager& m = **loaded;

  for (int i = 0; i < kEach; ++i) {
    const RulePackageManifest words{.id = RuleID(prefix, i),
                                    .name = "Words",
                                    .vocabulary = {prefix + "word" + std::to_string(i)}};
    ASSERT_FALSE(m.UpdateRulePackages([&words](const std::vector<RulePackage>& list) {
      return InstallRulePackage(list, words, true);
    }));
    CommunityModePackage p;
    p.id = ModePackageID(prefix, i);
    p.name = "Mode " + p.id;
    p.mode.name = p.name;
    mode::AppBinding app;
    app.bundle_id = "com." + prefix + "." + std::to_string(i);
    p.mode.apps = {app};
    ASSERT_FALSE(m.InstallModePackage(p, /*transfer_bindings=*/false));
  }
  // Its own reloads saw each of its changes on top of whatever the other process had done.
  std::set<std::string> own;
  for (const CommunityModePackage& p : m.ModePackages()) own.insert(p.id);
  for (int i = 0; i < kEach; ++i) EXPECT_TRUE(own.count(ModePackageID(prefix, i))) << i;
}

}  // namespace
}  // namespace talvor::config
