// The parent watch on the real binary: this test makes itself a child subreaper, so that the
// server, orphaned by the middle process that started it, is adopted here rather than by init.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/run_talvor.h"
#include "testing/temp_home.h"

namespace talvor::mcp {
namespace {

struct Spawned {
  pid_t middle = -1;
  pid_t server = -1;
  int stdin_w = -1;   // held open: the end of input must not be what ends the server
  int stderr_r = -1;
  int stdout_r = -1;  // also held open, so that the server's writes never fail
};

// A middle process starts `talvor mcp`, waits for its first answer (by then the server has read
// its parent) and exits.
Spawned StartOrphan(const std::string& watch_interval) {
  Spawned out;
  int in[2], outp[2], err[2], report[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(outp, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);

  const std::string home = "HOME=" + testing::TempHome();
  const char* path_env = std::getenv("PATH");
  const std::string path = std::string("PATH=") + (path_env ? path_env : "/usr/bin:/bin");
  const std::string watch = "TALVOR_MCP_PARENT_WATCH_INTERVAL=" + watch_interval;
  std::vector<char*> envp = {const_cast<char*>(home.c_str()), const_cast<char*>(path.c_str()),
                             const_cast<char*>(watch.c_str()), nullptr};
  char* argv[] = {const_cast<char*>(testing::TalvorBinary()), const_cast<char*>("mcp"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, outp[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  out.middle = fork();
  if (out.middle == 0) {
    pid_t server = -1;
    if (posix_spawn(&server, testing::TalvorBinary(), &actions, nullptr, argv, envp.data()) != 0) _exit(2);
    char c = 0;
    while (c != '\n') {
      if (read(outp[0], &c, 1) != 1) _exit(4);
    }
    _exit(write(report[1], &server, sizeof server) == sizeof server ? 0 : 3);
  }
  posix_spawn_file_actions_destroy(&actions);
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
      "\n";
  EXPECT_EQ(write(in[1], init.data(), init.size()), ssize_t(init.size()));
  ::close(in[0]);
  ::close(outp[1]);
  ::close(err[1]);
  ::close(report[1]);
  int status = 0;
  EXPECT_EQ(waitpid(out.middle, &status, 0), out.middle);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(read(report[0], &out.server, sizeof out.server), ssize_t(sizeof out.server));
  ::close(report[0]);
  out.stdin_w = in[1];
  out.stderr_r = err[0];
  out.stdout_r = outp[0];
  return out;
}

// The server's exit status once it ends (then `pid` is cleared); -1 when it is still running
// after `bound`.
int WaitExit(pid_t& pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

class ParentWatchProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    if (s_.server > 0) {
      kill(s_.server, SIGKILL);
      WaitExit(s_.server, std::chrono::seconds(20));
    }
    for (int fd : {s_.stdin_w, s_.stderr_r, s_.stdout_r}) {
      if (fd >= 0) ::close(fd);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  Spawned s_;
};

TEST_F(ParentWatchProcessTest, OrphanedServerEndsAndSaysWhichParentWentAway) {
  s_ = StartOrphan("200ms");
  ASSERT_GT(s_.server, 0);
  // A few watch intervals; the bound only guards against a hang.
  EXPECT_EQ(WaitExit(s_.server, std::chrono::seconds(20)), 0);
  const std::string log = ReadAll(s_.stderr_r);
  EXPECT_NE(log.find("mcp: parent process " + std::to_string(s_.middle) +
                     " is gone (current ppid=" + std::to_string(getpid()) + "); shutting down\n"),
            std::string::npos)
      << log;
}

TEST_F(ParentWatchProcessTest, WithoutTheWatchTheOrphanStaysUntilItsInputEnds) {
  s_ = StartOrphan("0");
  ASSERT_GT(s_.server, 0);
  EXPECT_EQ(WaitExit(s_.server, std::chrono::seconds(1)), -1);
  ::close(s_.stdin_w);
  s_.stdin_w = -1;
  EXPECT_EQ(WaitExit(s_.server, std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace talvor::mcp
