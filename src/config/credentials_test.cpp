#include "config/credentials.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/envelope.h"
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
  ASSERT_FALSE(store.Set("claude", "   "));  // accepted, then reads as missing
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
  EXPECT_FALSE(store.Delete("claude"));
  EXPECT_FALSE(store.Delete("never-set"));
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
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
  EXPECT_EQ(a.get(), ProcessMemoryStore().get());
  EXPECT_EQ(a.get(), b.get());
}

TEST(StoreFactory, FileKeysOfTestExecutablesStayInMemory) {
  const std::string home = talvor::testing::TempHome();
  ASSERT_FALSE(ProcessMemoryStore()->Delete(kConfigKeyAccount));
  ASSERT_FALSE(WriteSecureFile(home + "/config.yaml", nullptr, kConfigKeyAccount, kConfigFileKind,
                               "general: {}\n", true));
  auto key = ProcessMemoryStore()->Get(kConfigKeyAccount);
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(key->size(), 64u);
  EXPECT_NE(::access((home + "/.local/share/talvor-keychain").c_str(), F_OK), 0);
  ASSERT_FALSE(ProcessMemoryStore()->Delete(kConfigKeyAccount));
}

}  // namespace
}  // namespace talvor::config
