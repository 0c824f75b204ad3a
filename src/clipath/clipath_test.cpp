/*
 * Tests the clipath helpers. They cover the exact osascript argument vector, how a completion
 * becomes an error, and that Install is refused on this platform. They also cover how IsInstalled
 * treats missing, working and dangling links. Links are made under a temporary home directory,
 * never under the system paths.
 */
#include "clipath/clipath.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::clipath {
namespace {

// The default link path is checked in full first, so mkdir targets /usr/local/bin.
TEST(InstallArgsTest, ExactVector) {
  const std::vector<std::string> want = {
      "-e",
      "do shell script \"mkdir -p /usr/local/bin && ln -sf "
      "/Applications/Talvor.app/Contents/MacOS/talvor /usr/local/bin/talvor\" with administrator "
      "privileges"};
  EXPECT_EQ(installArgs(), want);
  // Another link path makes its own directory; the target stays in /Applications.
  EXPECT_EQ(installArgs("/tmp/x/bin/talvor")[1],
            "do shell script \"mkdir -p /tmp/x/bin && ln -sf "
            "/Applications/Talvor.app/Contents/MacOS/talvor /tmp/x/bin/talvor\" with "
            "administrator privileges");
}

TEST(InstallErrorTest, Table) {
  const base::Error run_err = base::Error::New("exit status 1");
  // Each row gives a completion (output, second field, run error) and the expected message, with
  // an empty string for success.
  struct Case {
    const char* name;
    proc::Completion done;
    std::string want;  // "" for no error
  } cases[] = {
      {"success ignores output", {"some output\n", "", {}}, ""},
      {"output trimmed", {"  execution error: User canceled. (-128)\n", "", run_err},
       "create cli symlink: execution error: User canceled. (-128)"},
      {"blank output gives the run error", {" \n\t", "", run_err},
       "create cli symlink: exit status 1"},
  };
  // Every case checks the message, the error's truth value, and that the result does not wrap
  // run_err.
  for (const auto& c : cases) {
    const base::Error got = installError(c.done);
    EXPECT_EQ(got.message(), c.want) << c.name;
    EXPECT_EQ(static_cast<bool>(got), !c.want.empty()) << c.name;
    EXPECT_FALSE(base::Is(got, run_err)) << c.name;  // the text only, as the caller shows it
  }
}

// proc refuses osascript here, so Install returns that refusal behind the prefix and creates
// nothing, which leaves CanInstall true.
TEST(InstallTest, OsascriptIsRefusedHere) {
  const std::string link = talvor::testing::TempHome() + "/bin/talvor";
  const base::Error err = Install(link);
  EXPECT_EQ(err.message(),
            "create cli symlink: proc: osascript is not supported on this platform");
  EXPECT_TRUE(CanInstall(link));
}

// The three cases are no link at all, a link to a written file, and a link to a path that was
// never created.
TEST(IsInstalledTest, FollowsTheLink) {
  const std::string home = talvor::testing::TempHome();
  const std::string target = home + "/talvor-bin";
  talvor::testing::WriteAll(target, "#!/bin/sh\n");
  struct Case {
    const char* name;
    std::string link_to;  // "" for no link at all
    bool installed;
  } cases[] = {
      {"missing", "", false},
      {"working link", target, true},
      {"dangling link", home + "/gone", false},
  };
  int i = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own name (link0, link1, link2), so an earlier link cannot
    // affect a later case.
    const std::string link = home + "/link" + std::to_string(i++);
    if (!c.link_to.empty()) {
      // The ASSERT stops the test if the link cannot be made, because the checks would then
      // silently test a missing link.
      ASSERT_EQ(::symlink(c.link_to.c_str(), link.c_str()), 0) << c.name;
    }
    EXPECT_EQ(IsInstalled(link), c.installed) << c.name;
    EXPECT_EQ(CanInstall(link), !c.installed) << c.name;
  }
}

}  // namespace
}  // namespace talvor::clipath
