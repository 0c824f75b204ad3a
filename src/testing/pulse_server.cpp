/*
 * Runs a private pulseaudio process for tests and talks to it. Start makes a temporary directory
 * and spawns the server with HOME and the runtime paths pointing there. It then polls the socket
 * until a connect succeeds, opens the pipe source's FIFO for writing and points PULSE_SERVER at
 * the socket. Write feeds samples through that FIFO, and Pactl runs pactl through the same Spawn
 * helper with its output in a file. The destructor undoes Start in reverse order: environment,
 * FIFO, process, directory.
 */
#include "testing/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "testing/files.h"

extern char** environ;

namespace talvor::testing {
namespace {

// The process's environment with some variables replaced.
std::vector<std::string> EnvWith(const std::vector<std::pair<std::string, std::string>>& set) {
  // Entries whose name matches a key in `set` are dropped and the new pairs are appended, so each
  // replaced variable appears once; with set {HOME=/t}, "HOME=/u" is skipped while "HOMEDIR=/x"
  // stays, because the match includes the '='.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : set) replaced = replaced || entry.rfind(k + "=", 0) == 0;
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

// The pointers point into `strings`, which must outlive the result and must not grow meanwhile;
// the trailing nullptr ends the array as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv with the environment, standard input from /dev/null and both outputs into `log`.
// The child is killed when the calling thread (the suite's main thread) dies, so a test that
// crashes or is cut short by a sanitizer leaves no server behind.
base::Result<pid_t> Spawn(std::vector<std::string> argv, std::vector<std::string> env,
                          const std::string& log) {
  auto args = Pointers(argv);
  auto envp = Pointers(env);
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return base::Errorf("open {}: {}", log, std::strerror(errno));
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    ::close(out);
    return base::Errorf("open /dev/null: {}", std::strerror(errno));
  }
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // armed; then getppid no longer matches and the child exits.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvpe(args[0], args.data(), envp.data());
    // Reached only when exec fails; exit code 127 and this line in the log let Start and Pactl
    // report a missing binary.
    static const char kFailed[] = "exec failed: is it installed?\n";
    (void)!::write(2, kFailed, sizeof kFailed - 1);
    ::_exit(127);
  }
  // Saved at once because the close calls below may overwrite errno.
  int fork_errno = errno;
  ::close(in);
  ::close(out);
  if (pid < 0) return base::Errorf("start {}: {}", argv[0], std::strerror(fork_errno));
  return pid;
}

bool Accepts(const std::string& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

base::Result<std::unique_ptr<PulseServer>> PulseServer::Start() {
  std::unique_ptr<PulseServer> server(new PulseServer());
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvor-pulse-XXXXXX";
  // mkdtemp replaces the trailing XXXXXX in place, so tmpl then names the created directory; an
  // unset or empty TMPDIR falls back to /tmp.
  if (::mkdtemp(tmpl.data()) == nullptr) return base::Errorf("mkdtemp: {}", std::strerror(errno));
  server->dir_ = tmpl;
  std::string runtime = tmpl + "/runtime";
  std::filesystem::create_directory(runtime);
  std::string socket = tmpl + "/native";
  std::string fifo = tmpl + "/source.fifo";

  // HOME and both runtime variables point into the temporary directory, so the server's own files
  // land there instead of the user's.
  auto env = EnvWith({{"HOME", tmpl}, {"XDG_RUNTIME_DIR", runtime}, {"PULSE_RUNTIME_PATH", runtime}});
  // The source first: once the socket answers, the source is there.
  std::vector<std::string> argv = {
      "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
      "--log-target=stderr", "--disable-shm=yes",
      std::string("--load=module-pipe-source source_name=") + kSourceName + " file=" + fifo +
          " format=float32le rate=16000 channels=1 source_properties=\"device.description='" +
          kSourceDescription + "'\"",
      "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
  TALVOR_ASSIGN_OR_RETURN(server->pid_, Spawn(argv, env, tmpl + "/server.log"));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Accepts(socket)) {
    int status = 0;
    // A child that already exited is reaped here; pid_ becomes -1 so the destructor neither
    // signals nor waits on a pid that may be reused.
    if (::waitpid(server->pid_, &status, WNOHANG) == server->pid_) {
      server->pid_ = -1;
      return base::Errorf("pulseaudio ended at start:\n{}", server->Log());
    }
    // On timeout pid_ stays set, so the destructor, run when the returned error drops the
    // unique_ptr, still kills the server and removes the directory.
    if (std::chrono::steady_clock::now() > deadline) {
      return base::Errorf("pulseaudio did not open its socket:\n{}", server->Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The module opened the FIFO for reading and writing, so this does not block.
  server->fifo_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  if (server->fifo_ < 0) return base::Errorf("open {}: {}", fifo, std::strerror(errno));

  // The earlier value is saved before setenv so the destructor can restore it; had_previous_ tells
  // an unset variable from an empty one.
  if (const char* prev = std::getenv("PULSE_SERVER")) {
    server->had_previous_ = true;
    server->previous_ = prev;
  }
  server->address_ = "unix:" + socket;
  ::setenv("PULSE_SERVER", server->address_.c_str(), 1);
  return server;
}

// Every early return in Start destroys a partly built server, so each step checks its own field;
// address_ is set last, so PULSE_SERVER is restored only when Start got that far.
PulseServer::~PulseServer() {
  if (!address_.empty()) {
    if (had_previous_) ::setenv("PULSE_SERVER", previous_.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
  }
  if (fifo_ >= 0) ::close(fifo_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 10 ms for up to 5 s after SIGTERM, then falls back to SIGKILL and a blocking
    // wait before the directory is removed.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

base::Error PulseServer::Write(std::span<const float> samples) {
  const char* p = reinterpret_cast<const char*>(samples.data());
  std::size_t left = samples.size_bytes();
  while (left > 0) {
    ssize_t n = ::write(fifo_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Errorf("write to the test source: {}", std::strerror(errno));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

base::Result<std::string> PulseServer::Pactl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string log = dir_ + "/pactl.out";
  // pactl gets this process's environment with only PULSE_SERVER replaced; its stdout and stderr
  // share one file that each call truncates.
  TALVOR_ASSIGN_OR_RETURN(pid_t pid, Spawn(argv, EnvWith({{"PULSE_SERVER", address_}}), log));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string out = ReadAll(log);
  // A death by signal or a nonzero exit becomes an error carrying pactl's combined output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::Errorf("pactl failed: {}", out);
  return out;
}

std::string PulseServer::Log() const { return ReadAll(dir_ + "/server.log"); }

}  // namespace talvor::testing
