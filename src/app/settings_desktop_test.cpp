#include "app/settings_desktop.h"

#include <gtest/gtest.h>

namespace talvor::app {
namespace {

TEST(RuntimeDesktopOptionsTest, InstallsTheLinkThroughTheAdministratorPrompt) {
  const ui::DesktopOptions d = runtimeDesktopOptions();
  EXPECT_EQ(d.cli_link_path, "/usr/local/bin/talvor");
  ASSERT_TRUE(d.install_cli);
  // osascript is not run on this platform, so the prompt's failure is what comes back.
  EXPECT_EQ(d.install_cli().message(),
            "create cli symlink: proc: osascript is not supported on this platform");
}

}  // namespace
}  // namespace talvor::app
