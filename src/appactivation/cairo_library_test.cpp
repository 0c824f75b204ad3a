// cairo is opened at run time; without it an application's icon is unavailable, as for a bundle
// it cannot read, and nothing crashes. The table loads once per process, so this runs in a child.

#include "appactivation/cairo_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "appactivation/icon.h"
#include "base/shared_library.h"

namespace talvor::appactivation {
namespace {

TEST(CairoLibrary, WithoutItAnIconIsUnavailable) {
  const std::filesystem::path bundle = std::filesystem::path(std::getenv("HOME")) / "Notes.app";
  std::filesystem::create_directories(bundle / "Contents");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        base::SharedLibraries::RefuseForTesting("libcairo.so.2");
        auto png = AppIconPNG(bundle.string(), 32);
        std::fprintf(stderr, "icon: %s\n", png.ok() ? "drawn" : png.error().message().c_str());
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "icon: appactivation: icon unavailable\n");
  // Here, after the child (which must not find cairo loaded already): the drawn initial.
  EXPECT_TRUE(AppIconPNG(bundle.string(), 32).ok());
}

}  // namespace
}  // namespace talvor::appactivation
