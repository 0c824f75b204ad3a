/*
 * Exercises writeConfigFile on real files in a temporary home: permission bits of new and existing
 * files, writing through a chain of symlinks and through a dangling one, a symlink loop, and a
 * write that fails part-way. Directory listings are compared after writes, which shows no
 * temporary file stays beside the target. The fixture fixes the umask at 022 so a new file's mode
 * is exactly 0644, and restores the previous umask afterwards.
 */
#include "mcp/install_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/filepath.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::mcp {
namespace {

namespace fp = base::filepath;

class ConfigFileWrite : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }
  std::string dir = testing::TempHome();
  mode_t old_umask_ = 0;
};

TEST_F(ConfigFileWrite, ModeOfNewAndExistingFiles) {
  struct Case {
    const char* name;
    mode_t existing;  // 0: no file yet
    mode_t want;
  };
  // 0664 is wider than a new file would get under this umask, so keeping it shows the old mode is
  // carried over rather than recomputed.
  const std::vector<Case> cases = {{"new", 0, 0644}, {"private", 0600, 0600}, {"wide", 0664, 0664}};
  for (const Case& c : cases) {
    const std::string path = fp::Join(dir, std::string(c.name) + ".json");
    if (c.existing) {
      testing::WriteAll(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
    }
    ASSERT_FALSE(writeConfigFile(path, "new\n")) << c.name;
    EXPECT_EQ(testing::ReadAll(path), "new\n") << c.name;
    EXPECT_EQ(testing::ModeOf(path), c.want) << c.name;
  }
  EXPECT_EQ(testing::ListDir(dir),
            (std::vector<std::string>{"new.json", "private.json", "wide.json"}));
}

TEST_F(ConfigFileWrite, SymlinksSurviveAndTheirTargetIsWritten) {
  const std::string real_dir = fp::Join(dir, "dotfiles");
  ASSERT_EQ(::mkdir(real_dir.c_str(), 0755), 0);
  const std::string target = fp::Join(real_dir, "claude.json");
  testing::WriteAll(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const std::string conf_dir = fp::Join(dir, "conf");
  ASSERT_EQ(::mkdir(conf_dir.c_str(), 0755), 0);
  // A relative link to a relative link.
  const std::string hop = fp::Join(conf_dir, "hop.json");
  ASSERT_EQ(::symlink("../dotfiles/claude.json", hop.c_str()), 0);
  const std::string link = fp::Join(conf_dir, "config.json");
  ASSERT_EQ(::symlink("hop.json", link.c_str()), 0);

  // Each relative target is resolved against its own link's directory: conf/config.json →
  // conf/hop.json → dotfiles/claude.json.
  ASSERT_FALSE(writeConfigFile(link, "new\n"));

  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(hop.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The content lands in the final target with its 0600 kept, and both directories list only their
  // original entries.
  EXPECT_EQ(testing::ReadAll(target), "new\n");
  EXPECT_EQ(testing::ModeOf(target), 0600u);
  EXPECT_EQ(testing::ListDir(real_dir), std::vector<std::string>{"claude.json"});
  EXPECT_EQ(testing::ListDir(conf_dir), (std::vector<std::string>{"config.json", "hop.json"}));
}

// A link to a file that does not exist yet creates that file, with the mode a new file gets.
TEST_F(ConfigFileWrite, DanglingLinkCreatesItsTarget) {
  const std::string link = fp::Join(dir, "mcp.json");
  ASSERT_EQ(::symlink("real.json", link.c_str()), 0);
  ASSERT_FALSE(writeConfigFile(link, "new\n"));
  EXPECT_EQ(testing::ReadAll(fp::Join(dir, "real.json")), "new\n");
  EXPECT_EQ(testing::ModeOf(fp::Join(dir, "real.json")), 0644u);
}

// a → b → a never reaches a file, so the link walk gives up with ELOOP, whose system message is
// checked.
TEST_F(ConfigFileWrite, LinkLoopFails) {
  const std::string a = fp::Join(dir, "a"), b = fp::Join(dir, "b");
  ASSERT_EQ(::symlink("b", a.c_str()), 0);
  ASSERT_EQ(::symlink("a", b.c_str()), 0);
  base::Error err = writeConfigFile(a, "x");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("too many levels of symbolic links"), std::string::npos)
      << err.message();
}

// A file-size limit makes the write itself fail once the temporary file exists.
TEST_F(ConfigFileWrite, FailedWriteLeavesOldFileAndNoTemporary) {
  const std::string path = fp::Join(dir, "mcp.json");
  testing::WriteAll(path, "old");
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of the signal ending
  // the test process.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit small = old_limit;
  // 16 bytes is far below the 4096 written, so the temporary file gets created and only the write
  // fails.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  base::Error err = writeConfigFile(path, std::string(4096, 'x'));

  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  // The limit and the signal handler are restored before this first ASSERT, since a failing ASSERT
  // returns at once and would leave them set.
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("write "), std::string::npos) << err.message();
  EXPECT_EQ(testing::ReadAll(path), "old");
  EXPECT_EQ(testing::ListDir(dir), std::vector<std::string>{"mcp.json"});
}

}  // namespace
}  // namespace talvor::mcp
