// The X11 client libraries are opened at run time. A table with a hole is refused whole, and
// without the libraries the selection takes the headless layers even when the display opens,
// saying why. The table loads once per process, so that case runs in a child of its own.

// gtest before the X11 headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "x11/xlib_library.h"

#include <cstdio>
#include <cstdlib>

#include "base/shared_library.h"
#include "hotkey/key_tap.h"
#include "testing/xvfb.h"
#include "x11/display.h"
#include "x11/select.h"

namespace talvor::x11 {
namespace {

TEST(XlibLibrary, TheSystemLibrariesLoadComplete) {
  auto lib = LoadXlib();
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  EXPECT_EQ(&Xlib(), *lib);
}

TEST(XlibLibrary, LibrariesLackingAFunctionAreRefused) {
  // Xlib alone, without the XFIXES and XTEST client libraries the backends also call.
  auto lib = LoadXlibFrom({"libX11.so.6"});
  ASSERT_FALSE(lib.ok());
  EXPECT_EQ(lib.error().message(), "x11: libX11.so.6 lacks XFixesCreateRegion");
}

TEST(XlibLibrary, WithoutTheLibrariesAWorkingDisplayStillGetsTheHeadlessLayers) {
  const testing::XvfbServer& server = testing::SharedXvfb();
  if (!server.installed) GTEST_SKIP() << server.problem;
  ASSERT_FALSE(server.display.empty()) << server.problem;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        base::SharedLibraries::RefuseForTesting("libXtst.so.6");
        DesktopLayers l = SelectLayers(server.display);
        auto opened = Open(server.display);
        const bool headless = !l.x11 && l.hud == nullptr &&
                              l.key_tap == &hotkey::HeadlessKeyTap() && !opened.ok() &&
                              opened.error().message() == "x11: cannot load libXtst.so.6: refused";
        if (!headless)
          std::fprintf(stderr, "child expectation failed: X11 layers or another error\n");
        std::fflush(stderr);
        std::exit(headless ? 0 : 1);  // not _Exit: the exit ends the Xvfb this child started
      },
      ::testing::ExitedWithCode(0),
      "x11: cannot load libXtst.so.6: refused; the desktop layers run headless");
}

}  // namespace
}  // namespace talvor::x11
