/*
 * Spawns the built talvor binary with a controlled environment and argument list, wiring its
 * stdin, stdout and stderr to pipes. A single poll loop feeds the stdin text and drains both
 * outputs until both reach end-of-file or the deadline passes, at which point the child is killed.
 * The child is then reaped, and its exit code is kept only when it exited normally. Setup failures
 * return a result whose status is still -1.
 */
#include "testing/run_talvor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace talvor::testing {
namespace {

// One deadline covers the whole exchange, not each separate read or write.
constexpr auto kLimit = std::chrono::seconds(60);

// Resets fd to -1 so that repeated calls do nothing, and the loop treats -1 as a closed stream.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The path comes from the TALVOR_BINARY build macro, the same one RunTalvor spawns.
const char* TalvorBinary() { return TALVOR_BINARY; }

RunResult RunTalvor(const std::vector<std::string>& args, const RunOptions& opts) {
  RunResult res;
  std::map<std::string, std::string> env;
  // Only these three are copied from the test's environment, and only when they are set.
  for (const char* name : {"HOME", "PATH", "TMPDIR"}) {
    if (const char* v = std::getenv(name)) env[name] = v;
  }
  // The defaults are written before opts.env is applied, so a test's own TZ or LANG replaces them.
  env["TZ"] = "Asia/Kolkata";
  env["LANG"] = "C";
  for (const auto& [k, v] : opts.env) env[k] = v;

  std::vector<std::string> env_strings;
  // The map is sorted, so the child's environment comes in name order on every run.
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers point into env_strings, which is not modified again, so they stay valid through
  // the spawn.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{TALVOR_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // in_pipe starts at -1 so that CloseFd on it does nothing when no stdin text was given.
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the parent's pipe ends out of the child. dup2 clears the flag on the
  // child's 0, 1 and 2. On failure the result has empty output and status -1.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return res;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return res;
  }
  if (opts.stdin_text && ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    return res;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (opts.stdin_text) {
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
  if (!opts.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.cwd.c_str());

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, TALVOR_BINARY, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  CloseFd(in_pipe[0]);
  // Only the parent's ends remain open. Because the parent's copies of the write ends are closed,
  // reads reach end-of-file once the child closes its own.
  int out_fd = out_pipe[0], err_fd = err_pipe[0], in_fd = in_pipe[1];
  // A spawn error is reported in res.err with status left at -1.
  if (rc != 0) {
    CloseFd(out_fd);
    CloseFd(err_fd);
    CloseFd(in_fd);
    res.err = std::string("spawn failed: ") + std::strerror(rc);
    return res;
  }

  std::string_view pending = opts.stdin_text ? std::string_view(*opts.stdin_text) : "";
  if (in_fd >= 0) {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
    // Empty stdin text closes the pipe at once, so the child reads end-of-file right away.
    if (pending.empty()) CloseFd(in_fd);
  }
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  // The loop ends on the two outputs alone. A stdin that is still open does not keep it running.
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // After a timeout the child is killed without draining the rest of its output, and status
    // stays -1.
    if (left.count() <= 0) {
      res.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // Waits at most the time left before the deadline, counted in milliseconds.
    if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        // Partial writes advance pending. For example, 100 KiB of text may go out over several
        // turns as the pipe drains.
        ssize_t w = ::write(in_fd, pending.data(), pending.size());
        if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
        // Any error other than EAGAIN drops the rest of the text, and the pipe is closed just
        // below.
        if (w < 0 && errno != EAGAIN) pending = {};
        if (pending.empty()) CloseFd(in_fd);
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_fd ? res.out : res.err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        CloseFd(fds[i].fd == out_fd ? out_fd : err_fd);
      }
    }
  }
  CloseFd(out_fd);
  CloseFd(err_fd);
  CloseFd(in_fd);
  int status = 0;
  // Retries only on EINTR. This also reaps a child that was killed on timeout.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, or one killed on timeout, keeps status -1.
  if (!res.timed_out && WIFEXITED(status)) res.status = WEXITSTATUS(status);
  return res;
}

}  // namespace talvor::testing
