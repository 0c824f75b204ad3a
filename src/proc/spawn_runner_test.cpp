/*
 * Runs SystemRunner against real programs (/bin/sh scripts, cat, printf, ls) and checks its three
 * entry points. Run waits and returns a Completion with output, error_output and err; Start
 * returns only an error; LookPath resolves a bare name on PATH. The tests cover capture modes,
 * large and binary standard input, exit and signal errors, PATH lookup, descriptor inheritance and
 * leaks, concurrent runs and environment inheritance. Tests that change the working directory,
 * PATH or a variable put them back before asserting, so a failed ASSERT cannot leave them changed.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "proc/runner.h"
#include "testing/files.h"
#include "testing/gate.h"
#include "testing/temp_home.h"

namespace talvor::proc {
namespace {

// Passes the whole script as the single argument after -c; the Invocation fields are, in order,
// program, arguments, standard input and capture mode.
Completion Sh(const std::string& script, Capture capture,
              std::optional<std::string> input = std::nullopt) {
  Invocation inv{"/bin/sh", {"-c", script}, std::move(input), capture};
  return SystemRunner().Run(inv);
}

TEST(SpawnRunner, CapturesAsAsked) {
  const std::string script = "echo a; echo b >&2; echo c";
  // kStdout drops what the script writes to standard error, so "b" is missing.
  Completion out = Sh(script, Capture::kStdout);
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.output, "a\nc\n");

  // kCombined keeps both streams in the order the shell wrote them, so "b" sits between "a" and
  // "c".
  Completion combined = Sh(script, Capture::kCombined);
  EXPECT_EQ(combined.output, "a\nb\nc\n");

  Completion separate = Sh(script, Capture::kSeparate);
  EXPECT_EQ(separate.output, "a\nc\n");
  EXPECT_EQ(separate.error_output, "b\n");

  // kNone returns no output but still reports a zero exit as no error.
  Completion none = Sh(script, Capture::kNone);
  EXPECT_FALSE(none.err);
  EXPECT_EQ(none.output, "");
}

TEST(SpawnRunner, FeedsStandardInputAndReadsLargeOutput) {
  // Appended rather than concatenated: GCC 12 sees a false out-of-bounds copy in the latter.
  std::string input("hello\0world\n", 12);
  // With the 12-byte head, the input is 1,048,588 bytes, far more than a pipe usually buffers, so
  // Run must feed standard input while it reads standard output or both sides block.
  input.append(1 << 20, 'x');
  // cat copies its input back, so equality shows the NUL byte and every byte after it passed
  // through unchanged.
  Completion echoed = SystemRunner().Run({"cat", {}, input, Capture::kStdout});
  ASSERT_FALSE(echoed.err) << echoed.err.message();
  EXPECT_EQ(echoed.output, input);
}

TEST(SpawnRunner, ChildIgnoringItsInputDoesNotKillUs) {
  // The shell exits without reading 4 MiB of input, so the writing side meets a closed pipe, which
  // by default would raise SIGPIPE; Run must survive this and report the clean exit as no error.
  Completion done = Sh("exit 0", Capture::kNone, std::string(4 << 20, 'x'));
  EXPECT_FALSE(done.err) << done.err.message();
}

TEST(SpawnRunner, ArgumentsReachTheProgramLiterally) {
  // No shell runs here, so "$(id)" and the backquotes stay plain text; printf's format has no
  // newline, so the output has none either.
  Completion out =
      SystemRunner().Run({"printf", {"%s|%s", "$(id) `id`", "a b;c"}, {}, Capture::kStdout});
  ASSERT_FALSE(out.err) << out.err.message();
  EXPECT_EQ(out.output, "$(id) `id`|a b;c");
}

TEST(SpawnRunner, ExitStatusAndSignalErrors) {
  Completion exited = Sh("echo partial; exit 3", Capture::kCombined);
  EXPECT_EQ(exited.err.message(), "exit status 3");
  // The output written before the failing exit is returned along with the error.
  EXPECT_EQ(exited.output, "partial\n");
  // base::As gives the typed ExitError, which carries the numeric status besides the message.
  const ExitError* status = base::As<ExitError>(exited.err);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->exit_code, 3);

  // $$ is the shell's own pid, so the shell kills itself with SIGKILL and the error carries signal
  // 9 rather than an exit code.
  Completion killed = Sh("kill -9 $$", Capture::kNone);
  EXPECT_EQ(killed.err.message(), "signal: killed");
  ASSERT_NE(base::As<ExitError>(killed.err), nullptr);
  EXPECT_EQ(base::As<ExitError>(killed.err)->signal, 9);
}

TEST(SpawnRunner, MissingProgramsAreReportedAsGoDoes) {
  // The wording follows Go's os/exec messages for a failed lookup.
  EXPECT_EQ(SystemRunner().LookPath("talvor-no-such-tool").error().message(),
            "exec: \"talvor-no-such-tool\": executable file not found in $PATH");
  EXPECT_EQ(SystemRunner().Run({"talvor-no-such-tool", {}, {}, Capture::kNone}).err.message(),
            "exec: \"talvor-no-such-tool\": executable file not found in $PATH");
  // An absolute path skips the lookup, so the failure comes from exec instead and reads "fork/exec
  // <path>: <lower-case errno text>".
  EXPECT_EQ(SystemRunner().Start({"/nonexistent/tool", {}, {}, Capture::kNone}).message(),
            "fork/exec /nonexistent/tool: no such file or directory");
}

TEST(SpawnRunner, RelativeSearchPathEntriesAreIgnored) {
  const std::string home = talvor::testing::TempHome();
  ASSERT_EQ(::mkdir((home + "/bin").c_str(), 0700), 0);
  const std::string tool = home + "/bin/talvor-local-tool";
  // A small shell script, made executable on the next line, that only this test's bin directory
  // holds.
  std::ofstream(tool) << "#!/bin/sh\necho local\n";
  ASSERT_EQ(::chmod(tool.c_str(), 0700), 0);

  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  std::string old_path = std::getenv("PATH");
  // With the working directory at home, both the "bin" entry and the empty entry between "::"
  // would name the tool's directory if relative entries were honoured.
  ASSERT_EQ(::chdir(home.c_str()), 0);
  ::setenv("PATH", ("bin::" + old_path).c_str(), 1);
  // Must fail: only the relative entries could find the tool here.
  auto relative = SystemRunner().LookPath("talvor-local-tool");
  ::setenv("PATH", (home + "/bin:" + old_path).c_str(), 1);
  auto absolute = SystemRunner().LookPath("talvor-local-tool");
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(::chdir(cwd), 0);

  EXPECT_FALSE(relative.ok());
  ASSERT_TRUE(absolute.ok()) << absolute.error().message();
  EXPECT_EQ(*absolute, tool);
}

TEST(SpawnRunner, OnlyTheStandardDescriptorsReachTheChild) {
  // Without O_CLOEXEC this descriptor survives exec unless the runner closes it for the child.
  int leaky = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
  ASSERT_GE(leaky, 0);
  // ls lists its own descriptor table; a leaked descriptor would show as an extra number in the
  // listing.
  Completion out = SystemRunner().Run({"ls", {"/proc/self/fd"}, {}, Capture::kStdout});
  ::close(leaky);
  ASSERT_FALSE(out.err) << out.err.message();
  // ls itself holds one descriptor for the directory it lists.
  EXPECT_EQ(out.output, "0\n1\n2\n3\n");
}

TEST(SpawnRunner, LeavesNoDescriptorOpen) {
  // Comparing the count before and after covers every capture mode with a success, a non-zero
  // exit, a failed exec and a failed lookup.
  const int before = talvor::testing::OpenDescriptors();
  for (Capture capture :
       {Capture::kNone, Capture::kStdout, Capture::kCombined, Capture::kSeparate}) {
    EXPECT_FALSE(Sh("cat; echo e >&2", capture, std::string("in")).err);
    EXPECT_TRUE(Sh("exit 1", capture).err);
    // The input here means the failed exec also has standard input to feed, and its descriptors
    // must be closed as well.
    EXPECT_TRUE(SystemRunner().Run({"/nonexistent/tool", {}, std::string("x"), capture}).err);
    EXPECT_TRUE(SystemRunner().Run({"talvor-no-such-tool", {}, {}, capture}).err);
  }
  EXPECT_EQ(talvor::testing::OpenDescriptors(), before);
}

TEST(SpawnRunner, ConcurrentRunsKeepTheirOwnPipes) {
  std::vector<std::thread> workers;
  // 8 threads of 10 runs each; every cat gets a distinct text such as "3-7", so any crossed pipe
  // shows up as a wrong echo.
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        const std::string text = std::to_string(t) + "-" + std::to_string(i);
        Completion out = SystemRunner().Run({"cat", {}, text, Capture::kCombined});
        EXPECT_FALSE(out.err) << out.err.message();
        EXPECT_EQ(out.output, text);
      }
    });
  }
  for (auto& w : workers) w.join();
}

TEST(SpawnRunner, StartReturnsWhileTheProgramRuns) {
  // The program waits for a line on one FIFO before it answers on another, so Start can only
  // return before the test lets it go on if Start does not wait for the program.
  const std::string gate = talvor::testing::TempHome() + "/gate";
  const std::string done = talvor::testing::TempHome() + "/done";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(done.c_str(), 0600), 0);
  // Opening the read end first, without blocking, gives the FIFO a reader, so the child's later
  // open of "done" for writing does not block.
  const int done_fd = ::open(done.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(done_fd, 0);
  // Start runs on another thread, so a Start that waits for the program cannot hang the test.
  auto started = std::async(std::launch::async, [&] {
    // The words after the script become $0 and $1, so the shell reads the gate path and writes the
    // done path.
    return SystemRunner().Start({"/bin/sh",
                                 {"-c", "read line < \"$0\"; echo ok > \"$1\"", gate, done},
                                 {},
                                 Capture::kNone});
  });
  // True only when Start returned within kSyncBound while the program was still blocked on the
  // gate.
  const bool returned_first =
      started.wait_for(talvor::testing::kSyncBound) == std::future_status::ready;

  // Let the program go on (also when Start waits for it, so the test still ends).
  int gate_fd = -1;
  // WaitUntil retries the open until the child has opened the gate for reading.
  EXPECT_TRUE(talvor::testing::WaitUntil([&] {
    gate_fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until it reads
    return gate_fd >= 0;
  }));
  if (gate_fd >= 0) {
    EXPECT_EQ(::write(gate_fd, "go\n", 3), 3);
    ::close(gate_fd);
  }
  // Checked only after the gate is released, so the child always finishes whatever the outcome.
  EXPECT_TRUE(returned_first);
  const base::Error err = started.get();
  EXPECT_FALSE(err) << err.message();

  // Waits up to kSyncBound for the child's answer on the done FIFO.
  pollfd answer{done_fd, POLLIN, 0};
  EXPECT_EQ(
      ::poll(&answer, 1,
             static_cast<int>(std::chrono::milliseconds(talvor::testing::kSyncBound).count())),
      1);
  // Zero-filled, so after reading 3 bytes the buffer is still NUL-terminated for EXPECT_STREQ.
  char buf[8] = {};
  EXPECT_EQ(::read(done_fd, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ok\n");
  ::close(done_fd);
}

TEST(SpawnRunner, ChildSeesOurEnvironment) {
  ::setenv("TALVOR_PROC_TEST", "from parent", 1);
  // The variable is removed before the expectation, so a failure does not leave it set for later
  // tests.
  Completion out = Sh("printf %s \"$TALVOR_PROC_TEST\"", Capture::kStdout);
  ::unsetenv("TALVOR_PROC_TEST");
  EXPECT_EQ(out.output, "from parent");
}

}  // namespace
}  // namespace talvor::proc
