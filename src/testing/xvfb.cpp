/*
 * Starts one Xvfb per process on first use and reports either its display or why none runs. Launch
 * spawns the server with -displayfd pointing at a pipe, waits up to a minute for the number line,
 * and records the display. The static Server's destructor terminates and reaps the child at exit.
 */
#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace talvor::testing {
namespace {

// Searches each PATH entry for an executable with this name, falling back to /usr/bin:/bin when
// PATH is unset.
bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

class Server {
 public:
  Server() { Launch(); }
  ~Server() {
    if (pid_ > 0) {
      // This runs whenever the spawn succeeded, including when no display was reported.
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  const XvfbServer& info() const { return info_; }

 private:
  void Launch() {
    if (!OnPath("Xvfb")) {
      info_.installed = false;
      info_.problem = "Xvfb is not installed (scripts/setup installs the xvfb package)";
      return;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      info_.problem = std::string("xvfb: pipe: ") + std::strerror(errno);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe is close-on-exec but the copy on fd 3 is not, so only that end survives into Xvfb.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // the dup is not close-on-exec
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24",
                          "+extension", "RECORD", "-nolisten", "tcp", "-noreset", nullptr};
    int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read returns end-of-file once the server exits or
    // closes fd 3.
    close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      close(fds[0]);
      info_.problem = std::string("xvfb: start: ") + std::strerror(rc);
      return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      // A poll that times out or is interrupted loops back to recompute the time left, and the
      // loop ends once the deadline passes.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    size_t nl = number.find('\n');
    // An empty line before the newline counts the same as no report.
    if (nl == std::string::npos || nl == 0) {
      info_.problem = "xvfb: the server did not report its display";
      return;
    }
    info_.display = ":" + number.substr(0, nl);
  }

  pid_t pid_ = -1;
  XvfbServer info_;
};

}  // namespace

const XvfbServer& SharedXvfb() {
  static Server server;
  return server.info();
}

}  // namespace talvor::testing
