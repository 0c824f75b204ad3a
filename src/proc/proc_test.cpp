/*
 * Drives the allowed-command runner against a FakeRunner, which records each call's argv, capture
 * mode, input and start flag, and against a LogCapture of log lines. It checks that arguments pass
 * through verbatim, that refusals reach neither runner nor log, that failures log only name, count
 * and error type, and the non-Apple substitutions.
 */
#include "proc/proc.h"

#include <gtest/gtest.h>

#include "testing/fake_runner.h"
#include "testing/log_capture.h"

namespace talvor::proc {
namespace {

using talvor::testing::FakeRunner;
using talvor::testing::LogCapture;
using Argv = std::vector<std::string>;

TEST(AllowedCommands, RunsExactlyTheGivenArgumentVector) {
  FakeRunner runner;
  runner.SetHandler([](const Invocation&) { return Completion{"pcm", "", {}}; });
  // The shell metacharacters must arrive as one literal argument, since no shell is involved.
  Completion out = Output("ffmpeg", {"-i", "my file; rm -rf ~", "-f", "s16le", "-"}, runner);
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.output, "pcm");
  ASSERT_EQ(runner.calls().size(), 1u);
  FakeRunner::Call call = runner.calls()[0];
  EXPECT_EQ(call.argv, (Argv{"ffmpeg", "-i", "my file; rm -rf ~", "-f", "s16le", "-"}));
  EXPECT_EQ(call.capture, Capture::kStdout);
  EXPECT_FALSE(call.input.has_value());

  ASSERT_FALSE(CombinedOutput("/usr/bin/ffmpeg", {"-i", "a"}, runner).err);
  // A path command is passed on in its cleaned form; this one is already clean, so argv[0] is
  // unchanged.
  EXPECT_EQ(runner.calls()[1].argv, (Argv{"/usr/bin/ffmpeg", "-i", "a"}));
  EXPECT_EQ(runner.calls()[1].capture, Capture::kCombined);
}

TEST(AllowedCommands, RefusedCommandsStartNothingAndLogNothing) {
  FakeRunner runner;
  LogCapture log;
  // Each of these calls fails validation: an unlisted program, ffmpeg with too few arguments, and
  // ffmpeg from an unaccepted directory.
  EXPECT_EQ(proc::Run("sh", {"-c", "true"}, runner).message(),
            "proc: command \"sh\" is not allowed");
  EXPECT_EQ(Start("ffmpeg", {"-i"}, runner).message(), "proc: invalid ffmpeg arguments");
  EXPECT_EQ(Output("/tmp/ffmpeg", {"-i", "a"}, runner).err.message(),
            "proc: command \"/tmp/ffmpeg\" is not allowed");
  // Neither a recorded call nor a log line exists, which shows the check ran before the runner.
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(AllowedCommands, FailuresAreLoggedWithoutTheirArguments) {
  FakeRunner runner;
  runner.SetHandler([](const Invocation&) {
    return Completion{"partial", "", base::NewError("exit status 1")};
  });
  LogCapture log;
  // The private file path is an argument, so it must not appear in either log line.
  Completion out = CombinedOutput("ffmpeg", {"-i", "/Users/me/private.m4a"}, runner);
  EXPECT_EQ(out.err.message(), "exit status 1");
  EXPECT_EQ(out.output, "partial");  // what was collected comes back with the error
  EXPECT_EQ(proc::Run("/usr/bin/ffmpeg", {"-i", "/Users/me/private.m4a"}, runner).message(),
            "exit status 1");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "proc: ffmpeg failed with 2 arg(s): error_type:base.Error");
  // The path command also logs under its base name, "ffmpeg".
  EXPECT_EQ(log.lines()[1], "proc: ffmpeg failed with 2 arg(s): error_type:base.Error");

  // The quiet variant still returns the error but adds no third log line.
  EXPECT_TRUE(QuietCombinedOutput("ffmpeg", {"-i", "a"}, runner).err);
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(AllowedCommands, StartFailureIsLogged) {
  FakeRunner runner;
  runner.SetStartError(base::NewError("fork/exec /usr/bin/claude: permission denied"));
  LogCapture log;
  EXPECT_TRUE(Start("claude", {"mcp", "get", "talvor"}, runner));
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_TRUE(runner.calls()[0].started);
  EXPECT_EQ(log.lines(), (Argv{"proc: claude failed with 3 arg(s): error_type:base.Error"}));
}

#if !defined(__APPLE__)
TEST(AllowedCommands, OpenRunsXdgOpenOnLinux) {
  FakeRunner runner;
  // With no xdg-open known to the fake, "open" is refused before anything starts.
  EXPECT_EQ(Start("open", {"https://example.com"}, runner).message(),
            "proc: open is not supported on this platform");
  EXPECT_TRUE(runner.calls().empty());

  runner.AddExecutable("xdg-open", "/usr/bin/xdg-open");
  // Once found, xdg-open's resolved path replaces "open" as argv[0] while the URL passes through.
  ASSERT_FALSE(Start("open", {"https://example.com"}, runner));
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].argv, (Argv{"/usr/bin/xdg-open", "https://example.com"}));
}

TEST(AllowedCommands, MacOnlyToolsAreNotSupportedOnLinux) {
  FakeRunner runner;
  LogCapture log;
  EXPECT_EQ(proc::Run("afplay", {"/System/Library/Sounds/Tink.aiff"}, runner).message(),
            "proc: afplay is not supported on this platform");
  EXPECT_EQ(proc::Run("osascript", {"-e", "choose folder"}, runner).message(),
            "proc: osascript is not supported on this platform");
  EXPECT_EQ(proc::Run("/bin/launchctl", {"unload", "x"}, runner).message(),
            "proc: launchctl is not supported on this platform");
  // Validation still comes first.
  EXPECT_EQ(proc::Run("afplay", {"/tmp/a.wav"}, runner).message(), "proc: invalid afplay target");
  EXPECT_TRUE(runner.calls().empty());
  EXPECT_TRUE(log.lines().empty());
}
#endif

}  // namespace
}  // namespace talvor::proc
