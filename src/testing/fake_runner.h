#pragma once

// A recording stand-in for the process layer: nothing is started; every call is kept with its
// argument vector and standard input, and answered by a handler the test sets.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "proc/runner.h"

namespace talvor::testing {

class FakeRunner final : public proc::Runner {
 public:
  struct Call {
    std::vector<std::string> argv;  // command first, as it would reach the program
    std::optional<std::string> input;
    proc::Capture capture = proc::Capture::kNone;
    bool started = false;  // Start rather than Run
  };
  using Handler = std::function<proc::Completion(const proc::Invocation&)>;

  // Answers Run calls; without one, every run succeeds with no output.
  void SetHandler(Handler handler);
  // Start returns this error (nil by default).
  void SetStartError(base::Error err);
  // Makes LookPath find `name` at `path` (and the path itself).
  void AddExecutable(const std::string& name, const std::string& path);

  std::vector<Call> calls() const;

  base::Result<std::string> LookPath(std::string_view name) const override;
  base::Error Start(const proc::Invocation& inv) override;
  proc::Completion Run(const proc::Invocation& inv) override;

 private:
  void Record(const proc::Invocation& inv, bool started);

  mutable std::mutex mu_;
  Handler handler_;
  base::Error start_error_;
  std::map<std::string, std::string, std::less<>> executables_;
  std::vector<Call> calls_;
};

}  // namespace talvor::testing
