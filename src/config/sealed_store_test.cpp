#include "config/sealed_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::testing::ReadAll;
using talvor::testing::ModeOf;

namespace fs = std::filesystem;

std::vector<std::string> ItemFiles(const std::string& dir) {
  std::vector<std::string> items;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".item") items.push_back(e.path());
  }
  return items;
}

TEST(SealedStore, LivesOutsideTheDataDirectory) {
  const std::string home = talvor::testing::TempHome();
  EXPECT_EQ(*SealedStoreDir(), home + "/.local/share/talvor-keychain");
  ::setenv("XDG_DATA_HOME", (home + "/xdg").c_str(), 1);
  EXPECT_EQ(*SealedStoreDir(), home + "/xdg/talvor-keychain");
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);  // not absolute: ignored
  EXPECT_EQ(*SealedStoreDir(), home + "/.local/share/talvor-keychain");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(SealedStore, RoundTripWithPrivateFilesAndNoSecretInClear) {
  SealedFileCredentialStore store;
  const std::string dir = talvor::testing::TempHome() + "/.local/share/talvor-keychain";
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
  EXPECT_NE(::access(dir.c_str(), F_OK), 0);  // reading makes nothing

  ASSERT_FALSE(store.Set("claude", "  sk-ant-secret-value\n"));
  auto got = store.Get("claude");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "sk-ant-secret-value");

  EXPECT_EQ(ModeOf(dir), 0700u);
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(ModeOf(e.path()), 0600u) << e.path();
    EXPECT_EQ(ReadAll(e.path()).find("sk-ant"), std::string::npos) << e.path();
    EXPECT_EQ(e.path().filename().string().find("claude"), std::string::npos);
  }
}

TEST(SealedStore, SetReplacesDeleteRemovesBlankIsRefused) {
  SealedFileCredentialStore store;
  ASSERT_FALSE(store.Set("openai", "first"));
  ASSERT_FALSE(store.Set("openai", "second"));
  EXPECT_EQ(*store.Get("openai"), "second");
  EXPECT_EQ(ItemFiles(store.dir()).size(), 1u);

  EXPECT_EQ(store.Set("openai", " \t").message(), "credential value is empty");
  EXPECT_EQ(*store.Get("openai"), "second");

  EXPECT_FALSE(store.Delete("openai"));
  EXPECT_TRUE(base::Is(store.Get("openai").error(), kErrCredentialNotFound));
  EXPECT_FALSE(store.Delete("openai"));
  EXPECT_FALSE(
      SealedFileCredentialStore(talvor::testing::TempHome() + "/none", "Talvor").Delete("claude"));
}

TEST(SealedStore, ServicesAreSeparate) {
  const std::string dir = talvor::testing::TempHome() + "/kc";
  SealedFileCredentialStore talvor(dir, "Talvor");
  SealedFileCredentialStore history(dir, "Talvor History");
  ASSERT_FALSE(talvor.Set("history.db.v1", "a"));
  EXPECT_TRUE(base::Is(history.Get("history.db.v1").error(), kErrCredentialNotFound));
}

TEST(SealedStore, ChangedOrMovedItemsAreRefused) {
  const std::string dir = talvor::testing::TempHome() + "/kc";
  SealedFileCredentialStore store(dir, "Talvor");
  ASSERT_FALSE(store.Set("claude", "claude-key"));
  std::string claude_item = ItemFiles(dir)[0];
  ASSERT_FALSE(store.Set("openai", "openai-key"));
  std::string openai_item;
  for (const std::string& f : ItemFiles(dir)) {
    if (f != claude_item) openai_item = f;
  }

  // The claude item copied over the openai item does not open as openai's.
  fs::copy_file(claude_item, openai_item, fs::copy_options::overwrite_existing);
  EXPECT_EQ(store.Get("openai").error().message(),
            "read openai credential from Keychain: authentication failed");

  std::string sealed = ReadAll(claude_item);
  sealed[sealed.size() - 1] ^= 1;
  std::ofstream(claude_item, std::ios::binary | std::ios::trunc) << sealed;
  EXPECT_EQ(store.Get("claude").error().message(),
            "read claude credential from Keychain: authentication failed");

  ::unlink((dir + "/keychain.key").c_str());
  base::Error lost = store.Get("claude").error();
  EXPECT_EQ(lost.message(), "read claude credential from Keychain: keychain key missing");
  EXPECT_FALSE(base::Is(lost, kErrCredentialNotFound));
}

TEST(SealedStore, LeavesNoDescriptorOpen) {
  const std::string dir = talvor::testing::TempHome() + "/kc";
  SealedFileCredentialStore store(dir, "Talvor");
  const int before = talvor::testing::OpenDescriptors();
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
  EXPECT_FALSE(store.Set("claude", "v"));
  EXPECT_TRUE(store.Get("claude").ok());
  EXPECT_FALSE(store.Delete("claude"));
  EXPECT_TRUE(base::Is(store.Get("claude").error(), kErrCredentialNotFound));
  ::unlink((dir + "/keychain.key").c_str());
  ASSERT_FALSE(store.Set("openai", "v"));
  ::unlink((dir + "/keychain.key").c_str());
  EXPECT_TRUE(store.Get("openai").error());  // the key that sealed it is gone
  EXPECT_EQ(talvor::testing::OpenDescriptors(), before);
}

TEST(SealedStore, ThreadsShareOneStore) {
  const std::string dir = talvor::testing::TempHome() + "/kc";
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&dir, t] {
      SealedFileCredentialStore store(dir, "Talvor");
      for (int i = 0; i < 10; ++i) {
        const std::string account = "custom:t" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_FALSE(store.Set(account, "value-" + account));
        EXPECT_FALSE(store.Set("shared", "from-" + std::to_string(t)));
        auto got = store.Get(account);
        EXPECT_TRUE(got.ok()) << account;
        if (got.ok()) {
          EXPECT_EQ(*got, "value-" + account);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  SealedFileCredentialStore store(dir, "Talvor");
  EXPECT_EQ(ItemFiles(dir).size(), 81u);
  EXPECT_TRUE(base::HasPrefix(*store.Get("shared"), "from-"));
}

// Two processes start on an empty store at the same moment: both race to make the sealing key,
// and every value either of them wrote must read back afterwards.
TEST(SealedStore, TwoProcessesShareOneStore) {
  const std::string dir = talvor::testing::TempHome() + "/kc";
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  auto work = [&dir](const std::string& who) {
    SealedFileCredentialStore store(dir, "Talvor");
    int failures = 0;
    for (int i = 0; i < 25; ++i) {
      const std::string account = who + "-" + std::to_string(i);
      if (store.Set(account, "value-" + account)) ++failures;
      if (store.Set("shared", who)) ++failures;
      auto got = store.Get(account);
      if (!got.ok() || *got != "value-" + account) ++failures;
    }
    return failures;
  };
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    char c;
    (void)::read(go[0], &c, 1);
    ::_exit(work("child") == 0 ? 0 : 1);
  }
  ::close(go[0]);
  ASSERT_EQ(::write(go[1], "x", 1), 1);  // release both at once
  ::close(go[1]);
  int parent_failures = work("parent");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(parent_failures, 0);

  SealedFileCredentialStore store(dir, "Talvor");
  for (const std::string who : {"parent", "child"}) {
    for (int i = 0; i < 25; ++i) {
      const std::string account = who + "-" + std::to_string(i);
      auto got = store.Get(account);
      ASSERT_TRUE(got.ok()) << account << ": " << got.error().message();
      EXPECT_EQ(*got, "value-" + account);
    }
  }
  std::string shared = *store.Get("shared");
  EXPECT_TRUE(shared == "parent" || shared == "child") << shared;
}

}  // namespace
}  // namespace talvor::config
