#pragma once

// The process layer under the allowed-command runner: starts programs from argument vectors,
// never through a shell. SystemRunner is the real one (posix_spawn); tests use the recording
// fake in src/testing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace talvor::proc {

enum class Capture {
  kNone,      // standard output and error go to /dev/null
  kStdout,    // standard output collected; standard error to /dev/null
  kCombined,  // both collected into one buffer, interleaved as written
  kSeparate,  // standard output into `output`, standard error into `error_output`
};

struct Invocation {
  // A bare name is looked up on PATH; anything with a "/" is run as given. It is also argv[0].
  std::string command;
  std::vector<std::string> args;
  // Written to standard input, which is then closed; /dev/null when absent.
  std::optional<std::string> input;
  Capture capture = Capture::kNone;
};

struct Completion {
  std::string output;
  std::string error_output;  // only with Capture::kSeparate
  base::Error err;
};

// Payload of a process that ran but did not succeed: "exit status 3" or "signal: killed".
struct ExitError {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
};

class Runner {
 public:
  virtual ~Runner() = default;

  // exec.LookPath: a name with a "/" is checked in place; a bare name is searched in PATH's
  // absolute entries. Fails with `exec: "name": executable file not found in $PATH`.
  virtual base::Result<std::string> LookPath(std::string_view name) const = 0;

  // Starts the program and returns; the process is reaped in the background.
  virtual base::Error Start(const Invocation& inv) = 0;

  // Starts the program and waits for it to end.
  virtual Completion Run(const Invocation& inv) = 0;
};

// The process's real runner. Thread-safe.
Runner& SystemRunner();

}  // namespace talvor::proc
