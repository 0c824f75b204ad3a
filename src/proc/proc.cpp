/*
 * Public entry points for running allowed external commands. Every call passes through Prepare,
 * which validates it and resolves this platform's program before any Runner sees it. Run and the
 * output variants share Collect and differ only in capture mode and in whether failures are
 * logged. Start uses the runner's non-waiting start instead.
 */
#include "proc/proc.h"

#include "base/filepath.h"
#include "base/log.h"
#include "base/strings.h"
#include "logsafe/logsafe.h"
#include "proc/platform.h"
#include "proc/validate.h"

namespace talvor::proc {
namespace {

void LogFailure(std::string_view command, std::size_t nargs, const base::Error& err) {
  // The log gets only the trimmed base name, the argument count and an error summary, so paths and
  // arguments never appear in it; an empty name is logged as "empty".
  std::string name(base::TrimSpace(base::filepath::Base(command)));
  if (name.empty()) name = "empty";
  base::Logf("proc: {} failed with {} arg(s): {}", name, nargs, logsafe::ErrorSummary(err));
}

// Checks the call against the allow-list and fills in what this platform runs.
base::Error Prepare(std::string_view command, const std::vector<std::string>& args,
                    const Runner& runner, Invocation& inv) {
  TALVOR_RETURN_IF_ERROR(Validate(command, args, runner));
  TALVOR_ASSIGN_OR_RETURN(inv.command, PlatformCommand(command, runner));
  inv.args = args;
  return {};
}

Completion Collect(std::string_view command, const std::vector<std::string>& args, Runner& runner,
                   Capture capture, bool log) {
  Invocation inv;
  inv.capture = capture;
  // A refusal returns before the runner is touched and is never logged.
  if (base::Error err = Prepare(command, args, runner, inv)) return Completion{{}, {}, err};
  Completion done = runner.Run(inv);
  // The Completion is returned whole, so output collected before a failure comes back with its
  // error.
  if (done.err && log) LogFailure(command, args.size(), done.err);
  return done;
}

}  // namespace

base::Error Start(std::string_view command, const std::vector<std::string>& args, Runner& runner) {
  Invocation inv;
  TALVOR_RETURN_IF_ERROR(Prepare(command, args, runner, inv));
  base::Error err = runner.Start(inv);
  if (err) LogFailure(command, args.size(), err);
  return err;
}

base::Error Run(std::string_view command, const std::vector<std::string>& args, Runner& runner) {
  return Collect(command, args, runner, Capture::kNone, true).err;
}

Completion CombinedOutput(std::string_view command, const std::vector<std::string>& args,
                          Runner& runner) {
  return Collect(command, args, runner, Capture::kCombined, true);
}

Completion QuietCombinedOutput(std::string_view command, const std::vector<std::string>& args,
                               Runner& runner) {
  return Collect(command, args, runner, Capture::kCombined, false);
}

Completion Output(std::string_view command, const std::vector<std::string>& args, Runner& runner) {
  return Collect(command, args, runner, Capture::kStdout, true);
}

}  // namespace talvor::proc
