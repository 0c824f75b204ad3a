/*
 * Tests the in-memory store's trimming, deletion and behaviour under concurrent use, and the
 * factory's choice by executable name. The file-key tests check two things when an encrypted
 * configuration is written or loaded inside a test executable: its 64-character key lands in the
 * shared in-memory store, and no sealed-store folder appears under the temporary home. The last
 * test starts this same binary again through symlinks with other names, running only Probe, and
 * reads which store the child reports.
 */
#include "config/credentials.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "config/envelope.h"
#include "config/manager.h"
#include "config/sealed_store.h"
#include "proc/runner.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

TEST(MemoryStore, GetTrimsAndTreatsBlankAsMissing) {
  ProcessMemoryCredentialStore store;
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
  ASSERT_FALSE(store.Set("claude", "  key\n"));
  EXPECT_EQ(*store.Get("claude"), "key");
  ASSERT_FALSE(store.Set("claude", "second"));
  EXPECT_EQ(*store.Get("claude"), "second");
  // Setting white space succeeds, but Get trims it to nothing and reports not found.
  ASSERT_FALSE(store.Set("claude", "   "));  // accepted, then reads as missing
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
  EXPECT_FALSE(store.Delete("claude"));
  // Deleting an absent account is not an error.
  EXPECT_FALSE(store.Delete("never-set"));
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
}

TEST(MemoryStore, ThreadsShareIt) {
  ProcessMemoryCredentialStore store;
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&store, t] {
      const std::string account = "custom:t" + std::to_string(t);
      for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(store.Set(account, std::to_string(i)));
        // Every thread overwrites "shared" with its own account name and deletes it every tenth
        // round. A read may therefore miss it, but any value found must be some thread's name.
        EXPECT_FALSE(store.Set("shared", account));
        EXPECT_EQ(*store.Get(account), std::to_string(i));
        auto shared = store.Get("shared");  // another thread may just have deleted it
        if (shared.ok()) {
          EXPECT_TRUE(base::HasPrefix(*shared, "custom:t"));
        }
        if (i % 10 == 0) {
          EXPECT_FALSE(store.Delete("shared"));
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  // Thread 3's last write was i = 99, and no other thread touches its account.
  EXPECT_EQ(*store.Get("custom:t3"), "99");
}

TEST(StoreFactory, TestExecutablesUseTheMemoryStore) {
  struct Case {
    const char* argv0;
    bool memory;
  } cases[] = {
      {"/work/build/tests/config.test", true},
      {"config.test", true},
      {"./talvor", false},
      {"/x/y.test/talvor", false},
      {"/x/config.tests", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(UsesMemoryStore(c.argv0), c.memory) << c.argv0;

  // This executable is config.test: every creator gets the one in-memory store.
  std::shared_ptr<CredentialStore> a = NewCredentialStore();
  std::shared_ptr<CredentialStore> b = NewCredentialStore();
  // ProcessMemoryStore returns the same static instance, so pointer equality proves the factory
  // handed out that store.
  EXPECT_EQ(a.get(), ProcessMemoryStore().get());
  EXPECT_EQ(a.get(), b.get());
}

TEST(StoreFactory, FileKeysOfTestExecutablesStayInMemory) {
  const std::string home = talvor::testing::TempHome();
  // The in-memory store is shared by every test in the process, so the key is cleared before and
  // after the test to keep tests independent.
  ASSERT_FALSE(ProcessMemoryStore()->Delete(kConfigKeyAccount));
  ASSERT_FALSE(WriteSecureFile(home + "/config.yaml", nullptr, kConfigKeyAccount, kConfigFileKind,
                               "general: {}\n", true));
  auto key = ProcessMemoryStore()->Get(kConfigKeyAccount);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(key->size(), 64u);
  // access failing means the sealed-store folder under the temporary home was never created.
  EXPECT_NE(::access((home + "/.local/share/talvor-keychain").c_str(), F_OK), 0);
  ASSERT_FALSE(ProcessMemoryStore()->Delete(kConfigKeyAccount));
}

TEST(StoreFactory, LoadingTheConfigurationKeepsItsFileKeyInMemory) {
  const std::string home = talvor::testing::TempHome();
  ASSERT_FALSE(ProcessMemoryStore()->Delete(kConfigKeyAccount));
  {
    auto manager = Manager::Load(home + "/Library/Application Support/Talvor/config.yaml");
    ASSERT_TRUE(manager.ok()) << manager.error().message();
  }
  // The key is read after the manager has been destroyed, so it must have been stored, not just
  // held by the manager.
  auto key = ProcessMemoryStore()->Get(kConfigKeyAccount);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(key->size(), 64u);
  EXPECT_NE(::access((home + "/.local/share/talvor-keychain").c_str(), F_OK), 0);
  ASSERT_FALSE(ProcessMemoryStore()->Delete(kConfigKeyAccount));
}

// Run by the next test in a copy of this process started under another name: prints which
// store the factory handed out.
TEST(StoreFactory, Probe) {
  // In a normal run the variable is unset and this test skips; only the child started below sets
  // it.
  if (std::getenv("TALVOR_STORE_PROBE") == nullptr) {
    GTEST_SKIP() << "started by TheChoiceFollowsTheNameTheExecutableWasStartedBy";
  }
  std::shared_ptr<CredentialStore> store = NewCredentialStore();
  // The dynamic_cast chain names the concrete store type; anything else prints "other".
  const char* kind = dynamic_cast<ProcessMemoryCredentialStore*>(store.get()) ? "memory"
                     : dynamic_cast<SealedFileCredentialStore*>(store.get()) ? "sealed"
                                                                              : "other";
  std::printf("store=%s\n", kind);
}

TEST(StoreFactory, TheChoiceFollowsTheNameTheExecutableWasStartedBy) {
  const std::string home = talvor::testing::TempHome();
  auto probe = [&](const std::string& name) {
    char self[4096];
    // readlink does not add a terminator, so one byte is kept free and '\0' is written at n, or at
    // 0 when the call failed.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    self[n > 0 ? n : 0] = '\0';
    const std::string link = home + "/" + name;
    // The child runs the same binary, but its argv[0] is the symlink's name, which is what the
    // factory's choice depends on.
    EXPECT_EQ(::symlink(self, link.c_str()), 0);
    ::setenv("TALVOR_STORE_PROBE", "1", 1);
    proc::Completion done = proc::SystemRunner().Run(
        {link, {"--gtest_filter=StoreFactory.Probe"}, {}, proc::Capture::kStdout});
    ::unsetenv("TALVOR_STORE_PROBE");
    EXPECT_FALSE(done.err) << done.err.message();
    if (base::Contains(done.output, "store=memory")) return std::string("memory");
    if (base::Contains(done.output, "store=sealed")) return std::string("sealed");
    // Any other output is returned whole, so a failed expectation shows what the child printed.
    return done.output;
  };
  EXPECT_EQ(probe("renamed.test"), "memory");
  // Expecting "sealed" for a plain name ties this test to Linux, where DefaultCredentialStore is
  // the sealed-file store.
  EXPECT_EQ(probe("talvor"), "sealed");
}

}  // namespace
}  // namespace talvor::config
