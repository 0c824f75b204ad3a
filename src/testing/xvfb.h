#pragma once

// A private X server for the X11 backends' tests: Xvfb on a display number it picks itself
// (-displayfd), so test processes running side by side never collide. One per test process;
// started on first use and ended at exit.

#include <string>

namespace talvor::testing {

struct XvfbServer {
  std::string display;  // ":N"; empty when none runs
  std::string problem;  // why none runs
  bool installed = true;
};

// The process's server: 1280x800x24 with RECORD, XTEST and XFIXES.
const XvfbServer& SharedXvfb();

}  // namespace talvor::testing

// Skips the test when Xvfb is not installed, fails it when the server did not start; sets
// `name` to the display.
#define TALVOR_REQUIRE_XVFB(name)                                                          \
  const ::talvor::testing::XvfbServer& name##_server = ::talvor::testing::SharedXvfb();    \
  if (!name##_server.installed) GTEST_SKIP() << name##_server.problem;                     \
  ASSERT_FALSE(name##_server.display.empty()) << name##_server.problem;                    \
  const std::string name = name##_server.display
