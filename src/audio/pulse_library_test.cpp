// libpulse is opened at run time: it loads complete on this machine, and without it starting a
// capture fails as a missing sound server does, naming the library. The table loads once per
// process, so that case runs in a child of its own.

#include "audio/pulse_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/backend.h"
#include "audio/capturer.h"
#include "base/shared_library.h"

namespace talvor::audio {
namespace {

TEST(PulseLibrary, TheSystemLibraryLoadsComplete) {
  auto lib = pulse::LoadPulse();
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  EXPECT_EQ(&pulse::Pa(), *lib);
}

TEST(PulseLibrary, WithoutItACaptureFailsWithNoDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        base::SharedLibraries::RefuseForTesting("libpulse.so.0");
        auto backend = NewSystemBackend();
        std::string got = "no backend";
        if (backend.ok()) {
          base::Error err = Capturer::New(*backend)->Start();
          got = err ? err.message() : "started";
        }
        std::fprintf(stderr, "start: %s\n", got.c_str());
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "start: audio: init device: No device: cannot connect to the sound server: "
      "libpulse: cannot load libpulse.so.0: refused\n");
}

}  // namespace
}  // namespace talvor::audio
