#include "config/keychain_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::testing::ReadAll;

// A stand-in for macOS's `security`: items are files under $HOME/keychain/<service>/<account>;
// every argument vector is appended to $HOME/security.args and every standard input to
// $HOME/security.stdin. Creating $HOME/locked makes every call fail as a locked Keychain does.
constexpr const char* kFakeSecurity = R"SH(#!/bin/bash
printf '%s\n' "$*" >> "$HOME/security.args"
store="$HOME/keychain"
missing() {
  echo "security: SecKeychainSearchCopyNext: The specified item could not be found in the keychain." >&2
  exit 44
}
if [ -e "$HOME/locked" ]; then
  echo "security: User interaction is not allowed." >&2
  exit 36
fi
case "$1" in
  find-generic-password)
    [ "$2 $4 $6" = "-s -a -w" ] || exit 2
    f="$store/$3/$5"
    [ -f "$f" ] || missing
    echo "keychain: \"login\" noise on stderr" >&2
    cat "$f"
    echo
    ;;
  delete-generic-password)
    [ "$2 $4" = "-s -a" ] || exit 2
    f="$store/$3/$5"
    [ -f "$f" ] || missing
    rm "$f"
    echo "password has been deleted."
    ;;
  -i)
    while IFS= read -r line; do
      printf '%s\n' "$line" >> "$HOME/security.stdin"
      eval "set -- $line"
      [ "$1 $2 $3 $5 $7" = "add-generic-password -U -s -a -X" ] || { echo "bad command" >&2; exit 2; }
      mkdir -p "$store/$4"
      printf '%b' "$(printf '%s' "$8" | sed 's/../\\x&/g')" > "$store/$4/$6"
    done
    ;;
  *) exit 2 ;;
esac
)SH";

class KeychainStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = talvor::testing::TempHome();
    const std::string bin = home_ + "/fakebin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    std::ofstream(bin + "/security") << kFakeSecurity;
    ASSERT_EQ(::chmod((bin + "/security").c_str(), 0700), 0);
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  std::string Args() const { return ReadAll(home_ + "/security.args"); }
  std::string Stdin() const { return ReadAll(home_ + "/security.stdin"); }

  std::string home_;
  std::string old_path_;
  KeychainCredentialStore store_;
};

TEST_F(KeychainStoreTest, TheSecretTravelsOnlyOnStandardInput) {
  const std::string secret = "sk-ant-api03 'quoted' $(id) value\t";
  ASSERT_FALSE(store_.Set("custom:my-llm", secret));
  EXPECT_EQ(Args(), "-i\n");
  EXPECT_EQ(Args().find("sk-ant"), std::string::npos);
  EXPECT_EQ(Stdin().find("sk-ant"), std::string::npos);                  // hex-encoded even there
  EXPECT_EQ(ReadAll(home_ + "/keychain/Talvor/custom:my-llm"), secret);  // stored unchanged

  auto got = store_.Get("custom:my-llm");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "sk-ant-api03 'quoted' $(id) value");  // trimmed; stderr noise not included
  EXPECT_EQ(Args(), "-i\nfind-generic-password -s Talvor -a custom:my-llm -w\n");
}

TEST_F(KeychainStoreTest, SetTwiceKeepsTheSecondValue) {
  ASSERT_FALSE(store_.Set("claude", "first"));
  ASSERT_FALSE(store_.Set("claude", "second"));
  EXPECT_EQ(*store_.Get("claude"), "second");
}

TEST_F(KeychainStoreTest, ABlankValueIsRefusedWithoutRunningTheTool) {
  ASSERT_FALSE(store_.Set("claude", "kept"));
  EXPECT_EQ(store_.Set("claude", "  \n").message(), "credential value is empty");
  EXPECT_EQ(*store_.Get("claude"), "kept");
  EXPECT_EQ(Args(), "-i\nfind-generic-password -s Talvor -a claude -w\n");
}

TEST_F(KeychainStoreTest, ItemsThatCouldNotBeFoundAreNotFound) {
  auto got = store_.Get("openai");
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), kErrCredentialNotFound));
  EXPECT_FALSE(store_.Delete("openai"));  // missing is fine

  ASSERT_FALSE(store_.Set("openai", "k"));
  EXPECT_FALSE(store_.Delete("openai"));
  EXPECT_TRUE(base::Is(store_.Get("openai").error(), kErrCredentialNotFound));
}

TEST_F(KeychainStoreTest, ALockedKeychainIsAnErrorNotAMissingItem) {
  std::ofstream(home_ + "/locked") << "";
  base::Error get = store_.Get("claude").error();
  EXPECT_EQ(get.message(), "read claude credential from Keychain: exit status 36");
  EXPECT_FALSE(base::Is(get, kErrCredentialNotFound));
  EXPECT_EQ(store_.Set("claude", "v").message(),
            "save claude credential to Keychain: exit status 36 (security: User interaction is "
            "not allowed.)");
  EXPECT_EQ(store_.Delete("claude").message(),
            "delete claude credential from Keychain: exit status 36 (security: User interaction "
            "is not allowed.)");
}

TEST_F(KeychainStoreTest, AnAccountCannotSmuggleASecondCommand) {
  base::Error err = store_.Set("x\ndelete-generic-password -s Talvor -a claude", "v");
  EXPECT_TRUE(err);
  EXPECT_EQ(Args(), "");
}

TEST(KeychainStoreTool, AMissingToolIsAReadError) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", "/nonexistent", 1);
  KeychainCredentialStore store;
  base::Error err = store.Get("claude").error();
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(err.message(),
            "read claude credential from Keychain: exec: \"security\": executable file not found "
            "in $PATH");
}

}  // namespace
}  // namespace talvor::config
