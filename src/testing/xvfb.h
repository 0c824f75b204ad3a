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
