/*
 * Drives the permission functions against FakeMicPlatform, whose status is set per case, and
 * against FakeRunner, which records the commands it is asked to start. Settled statuses are
 * checked in one table and must never prompt. The undetermined status runs on a second thread, so
 * the test can see that the call stays blocked until the fake's answer arrives.
 */
#include "audio/permission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "testing/fake_mic_platform.h"
#include "testing/fake_runner.h"

namespace talvor::audio {
namespace {

using testing::FakeMicPlatform;

TEST(PermissionTest, StatusAndDecisionsWithoutAPrompt) {
  // Codes 0, 5 and -1 fall outside 1..4, so they all map to unavailable, which is an error for
  // both functions.
  struct Case {
    int native;
    std::string_view status;
    bool granted;
    std::string request_error;
    std::string ensure_error;
  } cases[] = {
      {1, "authorized", true, "", ""},
      {2, "denied", false, "", "microphone access denied"},
      {3, "restricted", false, "microphone access restricted", "microphone access restricted"},
      {0, "unavailable", false, "microphone permission status unavailable",
       "microphone permission status unavailable"},
      {5, "unavailable", false, "microphone permission status unavailable",
       "microphone permission status unavailable"},
      {-1, "unavailable", false, "microphone permission status unavailable",
       "microphone permission status unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    FakeMicPlatform platform;
    platform.SetStatus(c.native);
    EXPECT_EQ(CurrentPermissionStatus(platform), c.status);
    PermissionAnswer answer = RequestPermission(platform);
    EXPECT_EQ(answer.granted, c.granted);
    EXPECT_EQ(answer.err.ok() ? "" : answer.err.message(), c.request_error);
    base::Error err = EnsurePermission(platform);
    EXPECT_EQ(err.ok() ? "" : err.message(), c.ensure_error);
    EXPECT_EQ(platform.Requests(), 0) << "only an undetermined status asks the user";
  }
}

TEST(PermissionTest, UndeterminedAsksAndWaitsForTheAnswer) {
  struct Case {
    int answer;
    bool granted;
    std::string ensure_error;
  } cases[] = {{1, true, ""}, {0, false, "microphone access denied"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    FakeMicPlatform platform;
    platform.SetStatus(4);
    EXPECT_EQ(CurrentPermissionStatus(platform), "not_determined");

    // Set by the worker right after EnsurePermission returns, so a false value after WaitPending
    // shows the call is still blocked on the prompt.
    std::atomic<bool> returned = false;
    auto ensure = std::async(std::launch::async, [&] {
      base::Error err = EnsurePermission(platform);
      returned = true;
      return err;
    });
    // Waits until the fake holds a pending prompt, so the check below runs while the user has not
    // yet answered.
    platform.WaitPending();
    EXPECT_FALSE(returned.load()) << "returned before the user answered";
    platform.Answer(c.answer);
    base::Error err = ensure.get();
    EXPECT_EQ(err.ok() ? "" : err.message(), c.ensure_error);

    // The status is still undetermined, so RequestPermission prompts a second time, giving the two
    // counted below; an answer of 0 is a refusal, not an error.
    auto request = std::async(std::launch::async, [&] { return RequestPermission(platform); });
    platform.Answer(c.answer);
    PermissionAnswer answer = request.get();
    EXPECT_EQ(answer.granted, c.granted);
    EXPECT_TRUE(answer.err.ok());
    EXPECT_EQ(platform.Requests(), 2);
  }
}

TEST(PermissionTest, OpenMicrophoneSettingsStartsOpenWithThePane) {
  testing::FakeRunner runner;
  // The recorded argv is expected to start with the path registered here.
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  ASSERT_FALSE(OpenMicrophoneSettings(runner));
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].started) << "the settings pane is started, not waited for";
  EXPECT_EQ(calls[0].argv,
            (std::vector<std::string>{
                "/usr/bin/xdg-open",
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"}));
}

TEST(PermissionTest, OpenMicrophoneSettingsReturnsTheRunnersError) {
  // With nothing registered, the runner's own error comes back unchanged, and the same holds for a
  // start failure.
  testing::FakeRunner runner;  // no xdg-open here
  EXPECT_EQ(OpenMicrophoneSettings(runner).message(), "proc: open is not supported on this platform");
  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  runner.SetStartError(base::NewError("fork failed"));
  EXPECT_EQ(OpenMicrophoneSettings(runner).message(), "fork failed");
}

}  // namespace
}  // namespace talvor::audio
