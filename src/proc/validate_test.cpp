/*
 * Table tests of Validate that compare the whole error message for each case, where an empty
 * string means the command is allowed. A FakeRunner stands in for the search path, so path
 * commands are judged without touching the real PATH. The three tables cover allowed commands,
 * refused commands and arguments, and commands given as paths.
 */
#include "proc/validate.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fake_runner.h"

namespace talvor::proc {
namespace {

struct Case {
  std::string command;
  std::vector<std::string> args;
  std::string want;  // "" when allowed
};

class ValidateTest : public ::testing::Test {
 protected:
  // Puts ffmpeg on the fake search path at /home/me/bin/ffmpeg; the path cases that expect the
  // search-path match rely on this.
  void SetUp() override { runner_.AddExecutable("ffmpeg", "/home/me/bin/ffmpeg"); }
  // A nil error is expected to give an empty message here, which is how allowed cases compare
  // equal to "".
  std::string Check(const Case& c) { return Validate(c.command, c.args, runner_).message(); }
  talvor::testing::FakeRunner runner_;
};

TEST_F(ValidateTest, AllowedCommands) {
  // These cases show that a file URL is trimmed, a scheme's case is ignored, ".." is allowed while
  // it stays inside the sounds directory, and an upper-case extension is accepted.
  const Case cases[] = {
      {"open", {"/Users/me/Documents"}, ""},
      {"open", {"HTTPS://example.com/docs"}, ""},
      {"open", {"x-apple.systempreferences:com.apple.preference.security?Privacy"}, ""},
      {"open", {" file:///tmp/a.txt "}, ""},
      {"afplay", {"/System/Library/Sounds/Tink.aiff"}, ""},
      {"afplay", {"/System/Library/Sounds/Sub/../Glass.WAV"}, ""},
      {"ffmpeg", {"-i", "in.m4a"}, ""},
      {"launchctl", {"unload", "/Users/me/Library/LaunchAgents/x.plist"}, ""},
      {"osascript", {"-e", "choose folder"}, ""},
      {"zenity", {"--file-selection", "--directory"}, ""},
      {"zenity", {"--file-selection", "--save", "--confirm-overwrite", "--filename=a b.csv"}, ""},
      {"claude", {"mcp", "get", "talvor"}, ""},
      {"claude",
       {"mcp", "add", "--scope", "user", "talvor", "--", "/usr/local/bin/talvor", "mcp"},
       ""},
  };
  // Several cases share a command, so the argument count is printed to tell them apart.
  for (const Case& c : cases) EXPECT_EQ(Check(c), c.want) << c.command << " " << c.args.size();
}

TEST_F(ValidateTest, RefusedCommandsAndArguments) {
  // The strings with NUL are built with an explicit length, because a plain literal would stop at
  // the NUL.
  const Case cases[] = {
      {"  ", {}, "proc: empty command name"},
      {"rm", {"-rf", std::string("/\0x", 3)}, "proc: invalid NUL byte in \"rm\""},
      {"open", {std::string("/a\0b", 4)}, "proc: invalid NUL byte in \"open\""},
      {"sh", {"-c", "echo hi"}, "proc: command \"sh\" is not allowed"},
      {"Open", {"/tmp"}, "proc: command \"Open\" is not allowed"},
      {"open", {"/a", "/b"}, "proc: invalid open target"},
      {"open", {"mailto:me@example.com"}, "proc: invalid open target"},
      {"open", {"  "}, "proc: invalid open target"},
      {"open", {"http://[::1"}, "proc: invalid open target"},  // does not parse
      {"afplay", {"/System/Library/Sounds/../../../etc/x.aiff"}, "proc: invalid afplay target"},
      {"afplay", {"/System/Library/Sounds/song.mp3"}, "proc: invalid afplay target"},
      {"ffmpeg", {"-version"}, "proc: invalid ffmpeg arguments"},
      {"launchctl", {}, "proc: launchctl requires arguments"},
      {"osascript", {"-e", "  "}, "proc: invalid osascript arguments"},
      {"osascript", {"-x", "choose folder"}, "proc: invalid osascript arguments"},
      {"zenity", {"--info", "--text=x"}, "proc: invalid zenity arguments"},
      {"zenity", {"--file-selection", "--save", "--filename=x"}, "proc: invalid zenity arguments"},
      {"zenity", {"--file-selection", "--directory", "--multiple"}, "proc: invalid zenity arguments"},
      {"claude",
       {"mcp", "add", "--scope", "user", "talvor", "--", "/usr/local/bin/talvor"},
       "proc: invalid claude arguments"},
      {"claude",
       {"mcp", "add", "--scope", "user", "talvor", "--", "/bin/talvor", " "},
       "proc: invalid claude arguments"},
      {"claude", {"mcp", "get", "talvor", "extra"}, "proc: invalid claude arguments"},
      {"claude", {"mcp", "list", "x"}, "proc: invalid claude arguments"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c), c.want) << c.command;
}

TEST_F(ValidateTest, CommandsGivenAsPaths) {
  // "/usr/bin/sh" lies in a system directory but is refused because its base name is not on the
  // list, and "./ffmpeg" is relative and cannot match the absolute lookup result.
  const Case cases[] = {
      // System binary directories, also after lexical cleaning.
      {"/usr/bin/ffmpeg", {"-i", "a"}, ""},
      {"/opt/homebrew/bin/ffmpeg", {"-i", "a"}, ""},
      {"/usr//local/bin/./claude", {"mcp", "get", "x"}, ""},
      // The one the search path finds.
      {"/home/me/bin/ffmpeg", {"-i", "a"}, ""},
      {"/home/me/bin/../bin/ffmpeg", {"-i", "a"}, ""},
      // Anything else with an allowed base name.
      {"/tmp/x/ffmpeg", {"-i", "a"}, "proc: command \"/tmp/x/ffmpeg\" is not allowed"},
      {"./ffmpeg", {"-i", "a"}, "proc: command \"./ffmpeg\" is not allowed"},
      {"/usr/bin/../../tmp/ffmpeg",
       {"-i", "a"},
       "proc: command \"/usr/bin/../../tmp/ffmpeg\" is not allowed"},
      {"/usr/bin/sh", {"-c", "x"}, "proc: command \"/usr/bin/sh\" is not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c), c.want) << c.command;
}

}  // namespace
}  // namespace talvor::proc
