/*
 * Builds a fresh tree under a temporary home for each test, with mixed-case and number-like names
 * and a symbolic link back to the root, then checks Walk's visiting order, the effect of kSkipDir
 * and kSkipAll, and how errors from the callback end the walk.
 */
#include "base/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/oserror.h"
#include "testing/temp_home.h"

namespace talvor::base {
namespace {

std::string Home() { return talvor::testing::TempHome(); }

void Touch(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = Home() + "/t";
    for (const char* d : {"", "/b", "/b/inner", "/a", "/skip"}) {
      ASSERT_EQ(::mkdir((root_ + d).c_str(), 0755), 0) << d;
    }
    for (const char* f : {"/z.txt", "/b/2.wav", "/b/10.wav", "/b/inner/x", "/a/A", "/skip/s", "/B"}) {
      Touch(root_ + f);
    }
    // The link targets the root; the expected list shows it once, as a link, so the walk is not
    // caught in a loop.
    ASSERT_EQ(::symlink(root_.c_str(), (root_ + "/b/loop").c_str()), 0);
  }
  std::vector<std::string> Collect(const WalkFunc& extra = nullptr) {
    std::vector<std::string> seen;
    Error err = Walk(root_, [&](const std::string& path, const FileInfo* info, const Error& e) -> Error {
      if (e) return e;
      // Each path is recorded relative to root_ with a suffix, '/' for folders and '@' for links,
      // so the root itself shows as "/".
      seen.push_back(path.substr(root_.size()) + (info->IsDir() ? "/" : info->IsSymlink() ? "@" : ""));
      return extra ? extra(path, info, e) : Error{};
    });
    EXPECT_FALSE(err) << err.message();
    return seen;
  }
  std::string root_;
};

TEST_F(WalkTest, LexicalOrderLinksNotFollowed) {
  // Order is by byte value: upper case before lower case, and "10.wav" before "2.wav".
  EXPECT_EQ(Collect(), (std::vector<std::string>{"/", "/B", "/a/", "/a/A", "/b/", "/b/10.wav",
                                                 "/b/2.wav", "/b/inner/", "/b/inner/x", "/b/loop@",
                                                 "/skip/", "/skip/s", "/z.txt"}));
}

TEST_F(WalkTest, SkipDirAndSkipAll) {
  auto skip = Collect([&](const std::string&, const FileInfo* info, const Error&) -> Error {
    if (info->IsDir() && info->name == "skip") return kSkipDir;
    // 2.wav comes after 10.wav, so kSkipDir here drops inner and loop from b but the walk goes on
    // into skip and z.txt.
    if (info->name == "2.wav") return kSkipDir;  // on a file: the rest of its folder
    return {};
  });
  EXPECT_EQ(skip, (std::vector<std::string>{"/", "/B", "/a/", "/a/A", "/b/", "/b/10.wav", "/b/2.wav",
                                            "/skip/", "/z.txt"}));
  auto all = Collect([&](const std::string&, const FileInfo* info, const Error&) -> Error {
    return info->name == "A" ? kSkipAll : Error{};
  });
  // kSkipAll stops right after A, yet Walk returns no error, which Collect checks.
  EXPECT_EQ(all, (std::vector<std::string>{"/", "/B", "/a/", "/a/A"}));
}

TEST_F(WalkTest, ErrorsAreTheCallbacks) {
  const Error stop = NewError("stop");
  Error err = Walk(root_, [&](const std::string&, const FileInfo* info, const Error&) -> Error {
    return info->name == "inner" ? stop : Error{};
  });
  EXPECT_TRUE(Is(err, stop));

  std::string seen_err;
  err = Walk(Home() + "/nope", [&](const std::string& path, const FileInfo* info, const Error& e) -> Error {
    EXPECT_EQ(path, Home() + "/nope");
    EXPECT_EQ(info, nullptr);
    seen_err = e.message();
    return e;
  });
  // The message has Lstat's "lstat <path>: <reason>" form, and returning the callback's argument
  // makes it Walk's result.
  EXPECT_EQ(seen_err, "lstat " + Home() + "/nope: no such file or directory");
  EXPECT_EQ(err.message(), seen_err);
  EXPECT_TRUE(IsNotExist(err));
}

}  // namespace
}  // namespace talvor::base
