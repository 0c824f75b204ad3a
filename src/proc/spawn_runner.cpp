// The real process layer: posix_spawn with an argument vector and the program's own environment.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "proc/runner.h"
#include "store/fd.h"

// Handed unchanged to every spawned child as its environment.
extern char** environ;

namespace talvor::proc {
namespace {

using store::Fd;

// Keeps our descriptors off 0, 1 and 2 (free when the parent runs with them closed), so that
// the child's dup2 calls cannot overwrite one they have yet to copy.
int AboveStandard(int fd) {
  // Only a descriptor in 0..2 is moved; -1 and higher ones come back as they are. The copy is
  // close-on-exec, and the original is closed whether or not the copy succeeded.
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

base::Error MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Both ends are close-on-exec, so a child gets one only through the dup2 actions in Spawn.
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::Errorf("pipe: {}", base::ErrnoText(errno));
  read_end.reset(AboveStandard(fds[0]));
  write_end.reset(AboveStandard(fds[1]));
  if (!read_end || !write_end) return base::Errorf("pipe: {}", base::ErrnoText(errno));
  return {};
}

base::Error FindExecutable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::PathError("stat", path, errno);
  // Any execute bit passes; a directory, or a file with no execute bit, is reported as permission
  // denied.
  if (S_ISDIR(st.st_mode) || (st.st_mode & 0111) == 0) return base::ErrnoError(EACCES);
  return {};
}

base::Error NotFound(std::string_view name, base::Error cause) {
  // Yields messages of the form `exec: "name": <cause>` and keeps the cause attached.
  return base::Error::WithCause("exec: " + base::Quote(name) + ": " + cause.message(), cause);
}

const base::Error kErrNotFound = base::NewError("executable file not found in $PATH");

std::string LowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

base::Error ExitStatusError(int status) {
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return {};
    // Example: exit(3) gives "exit status 3" with ExitError{3, 0}; a zero exit is success.
    return base::Error::Typed("exit status " + std::to_string(code), ExitError{code, 0});
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = ::strsignal(sig);
    // The description is used with its first letter lowered, e.g. "Killed" gives "signal: killed";
    // without one, the number is used.
    std::string text = name ? LowerFirst(name) : "signal " + std::to_string(sig);
    return base::Error::Typed("signal: " + text, ExitError{-1, sig});
  }
  return base::NewError("unexpected wait status " + std::to_string(status));
}

// A started child with the parent's ends of its pipes.
struct Child {
  pid_t pid = -1;
  Fd stdin_w;
  Fd stdout_r;
  Fd stderr_r;
};

class SpawnRunner final : public Runner {
 public:
  base::Result<std::string> LookPath(std::string_view name) const override {
    // A name with a slash skips PATH entirely and is checked where it points.
    if (name.find('/') != std::string_view::npos) {
      std::string path(name);
      if (base::Error err = FindExecutable(path)) return NotFound(name, err);
      return path;
    }
    const char* env = std::getenv("PATH");
    // An unset PATH searches nothing, so every bare name is then not found.
    std::string_view dirs = env ? env : "";
    for (std::string_view dir : base::Split(dirs, ":")) {
      // Relative entries ("" is ".") would run whatever lies in the working directory.
      if (dir.empty() || dir[0] != '/') continue;
      std::string path(dir);
      // "/opt/" and "/opt" both yield "/opt/name"; the first executable match in PATH order wins.
      if (path.back() != '/') path.push_back('/');
      path.append(name);
      if (!FindExecutable(path)) return path;
    }
    return NotFound(name, kErrNotFound);
  }

  base::Error Start(const Invocation& inv) override {
    Child child;
    // Output is never captured here, whatever inv.capture says; only an input pipe may exist.
    TALVOR_RETURN_IF_ERROR(Spawn(inv, Capture::kNone, child));
    std::optional<std::string> input = inv.input;
    // The Child moves into a detached thread that feeds any input and then reaps the process, so
    // Start never waits and no zombie is left behind.
    std::thread([child = std::move(child), input = std::move(input)]() mutable {
      std::string ignored_out, ignored_err;
      Pump(child, input, ignored_out, ignored_err);
      (void)Wait(child.pid);
    }).detach();
    return {};
  }

  Completion Run(const Invocation& inv) override {
    Completion done;
    Child child;
    if (base::Error err = Spawn(inv, inv.capture, child)) {
      done.err = std::move(err);
      return done;
    }
    // Pump returns only once every pipe is closed; then Wait collects the exit status.
    Pump(child, inv.input, done.output, done.error_output);
    done.err = Wait(child.pid);
    return done;
  }

 private:
  base::Error Spawn(const Invocation& inv, Capture capture, Child& child) const {
    std::string path = inv.command;
    // The lookup happens in the parent, while argv[0] below keeps the command as given.
    if (path.find('/') == std::string::npos) {
      TALVOR_ASSIGN_OR_RETURN(path, LookPath(inv.command));
    }

    Fd devnull(AboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC)));
    if (!devnull) return base::PathError("open", "/dev/null", errno);
    Fd stdin_r, stdout_w, stderr_w;
    // Pipes are made only when needed; the parent's ends go into child, and the child's ends stay
    // in these locals.
    if (inv.input) TALVOR_RETURN_IF_ERROR(MakePipe(stdin_r, child.stdin_w));
    if (capture != Capture::kNone) TALVOR_RETURN_IF_ERROR(MakePipe(child.stdout_r, stdout_w));
    if (capture == Capture::kSeparate) TALVOR_RETURN_IF_ERROR(MakePipe(child.stderr_r, stderr_w));

    int in_fd = stdin_r ? stdin_r.get() : devnull.get();
    int out_fd = stdout_w ? stdout_w.get() : devnull.get();
    // kCombined points standard error at the same write end as standard output, so both land
    // interleaved in one pipe.
    int err_fd = capture == Capture::kCombined   ? stdout_w.get()
                 : capture == Capture::kSeparate ? stderr_w.get()
                                                 : devnull.get();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates lose close-on-exec, so descriptors 0, 1 and 2 survive the exec even though
    // their sources do not.
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors some library opened without O_CLOEXEC must not reach the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with no blocked signals and default handling for every signal, so neither
    // the mask Pump sets nor ignored signals carry over; SIGKILL and SIGSTOP are omitted because
    // their handling cannot change.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(inv.args.size() + 2);
    argv.push_back(const_cast<char*>(inv.command.c_str()));
    for (const std::string& a : inv.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int rc = ::posix_spawn(&child.pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) return base::PathError("fork/exec", path, rc);
    // Returning closes the child-side ends held here, so the parent keeps no write end, and its
    // reads see end of file once the child closes its own ends.
    return {};
  }

  // Feeds standard input and drains the output pipes until the child closes them.
  static void Pump(Child& child, const std::optional<std::string>& input, std::string& out,
                   std::string& err) {
    // A child that exits without reading its input must not kill us with SIGPIPE.
    sigset_t pipe_set, old_mask, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE that was already pending is noted, so that afterwards only one caused by our
    // writes is consumed.
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    bool got_epipe = false;

    std::size_t written = 0;
    // Empty input closes the pipe at once, so the child reads end of file immediately.
    if (child.stdin_w && (!input || input->empty())) child.stdin_w.reset();
    // A blocking write would wait for the whole input while the child waits for us to read.
    if (child.stdin_w) ::fcntl(child.stdin_w.get(), F_SETFL, O_NONBLOCK);
    char buf[16384];
    while (child.stdin_w || child.stdout_r || child.stderr_r) {
      pollfd fds[3];
      int n = 0;
      int in_i = -1, out_i = -1, err_i = -1;
      if (child.stdin_w) fds[in_i = n++] = {child.stdin_w.get(), POLLOUT, 0};
      if (child.stdout_r) fds[out_i = n++] = {child.stdout_r.get(), POLLIN, 0};
      if (child.stderr_r) fds[err_i = n++] = {child.stderr_r.get(), POLLIN, 0};
      if (::poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (in_i >= 0 && fds[in_i].revents) {
        // A partial write advances `written`; the rest goes out in later rounds.
        ssize_t w = ::write(child.stdin_w.get(), input->data() + written, input->size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno == EPIPE) got_epipe = true;
        // Closing after the last byte or on a hard error gives the child end of file; EAGAIN and
        // EINTR just retry later.
        if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input->size()) {
          child.stdin_w.reset();
        }
      }
      auto drain = [&](int i, Fd& fd, std::string& sink) {
        // A hang-up also sets revents; once the data is gone, read returns 0 and that end is
        // closed.
        if (i < 0 || !fds[i].revents) return;
        ssize_t r = ::read(fd.get(), buf, sizeof buf);
        if (r > 0) {
          sink.append(buf, static_cast<std::size_t>(r));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          fd.reset();
        }
      };
      drain(out_i, child.stdout_r, out);
      drain(err_i, child.stderr_r, err);
    }

    // The SIGPIPE raised by an EPIPE write is removed from the pending set with a zero timeout,
    // unless one was already pending before.
    if (got_epipe && !was_pending) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    // The mask is restored only after that SIGPIPE is gone, so it is never delivered.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }

  static base::Error Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return base::Errorf("wait: {}", base::ErrnoError(errno));
    }
    return ExitStatusError(status);
  }
};

}  // namespace

Runner& SystemRunner() {
  // A function-local static is constructed once, on the first call, with thread-safe
  // initialization.
  static SpawnRunner runner;
  return runner;
}

}  // namespace talvor::proc
