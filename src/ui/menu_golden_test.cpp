// The whole menu, built in the runtime's order through the real builders, against dumps kept
// in testdata/ (TALVOR_UPDATE_GOLDEN=1 rewrites them; review the difference before committing).

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/demo_menu.h"
#include "testing/files.h"
#include "testing/source_path.h"
#include "ui/test_support.h"

namespace talvor::ui {
namespace {

struct Case {
  std::string state, style;
};

class MenuGolden : public ::testing::TestWithParam<Case> {};

// Each case runs the real builders in a running tray and compares the visible dump with its stored
// file.
TEST_P(MenuGolden, MatchesDump) {
  const Case& c = GetParam();
  testing::DemoMenu demo;
  // Both callbacks get the tray: one builds the demo menu, and the other sets this case's style.
  testsupport::RunningTray rt([&](Tray& t) { demo = testing::BuildDemoMenu(t); },
                              [&](Tray& t) { t.SetStyle(c.style); });
  ASSERT_TRUE(testing::ShowDemoState(rt.tray, demo, c.state));
  // Hidden items are left out, so the dump shows only what a user would see.
  const std::string got = rt.model.Dump({.hidden = false});
  const std::string path =
      testing::SourceDirOf(__FILE__) + "/testdata/menu-" + c.state + "-" + c.style + ".txt";
  // With TALVOR_UPDATE_GOLDEN=1 the dump is written before it is read back, so the comparison then
  // passes against the new file.
  if (const char* update = std::getenv("TALVOR_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    testing::WriteAll(path, got);
  }
  const std::string want = testing::ReadAll(path);
  // An empty or missing file fails here rather than being compared as an empty expectation.
  ASSERT_FALSE(want.empty()) << "missing " << path;
  EXPECT_EQ(got, want);
}

// Four states in each of the two styles; the name generator gives test names such as idle_full.
INSTANTIATE_TEST_SUITE_P(States, MenuGolden,
                         ::testing::Values(Case{"idle", "full"}, Case{"loading", "full"}, Case{"recording", "full"},
                                           Case{"processing", "full"}, Case{"idle", "compact"},
                                           Case{"loading", "compact"}, Case{"recording", "compact"},
                                           Case{"processing", "compact"}),
                         [](const auto& info) { return info.param.state + "_" + info.param.style; });

}  // namespace
}  // namespace talvor::ui
