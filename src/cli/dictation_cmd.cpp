/*
 * Runs the live-capture subcommands from a terminal. runLiveCaptureCommand checks that the first
 * word is start, stop or status and passes the remaining words to runDictationAction. That
 * function parses the action's flags, finds the config directory, and then queries or changes the
 * application's dictation state through runtimecontrol. Control failures and an invalid --llm
 * value become one line on standard error and status 1, while flag errors take their status from
 * FlagSet::StatusFor. Only start registers --mode and --llm, so stop and status reject them as
 * unknown flags.
 */
#include "cli/dictation_cmd.h"

#include <fmt/format.h>

#include "base/filepath.h"
#include "base/oserror.h"
#include "base/quote.h"
#include "base/strings.h"
#include "cli/flags.h"
#include "runtimecontrol/client.h"
#include "runtimecontrol/errors.h"
#include "runtimecontrol/modes.h"

namespace talvor::cli {
namespace {

// Only "start" lists --mode and --llm, matching the flags runDictationAction registers for it. Any
// other action gets a line with just --config, e.g. "usage: talvor dictation stop [--config
// <path>]".
std::string ActionUsage(std::string_view name, std::string_view action) {
  if (action == "start") {
    return fmt::format("usage: talvor {} start [--mode <name|id>] [--llm <on|off>] [--config <path>]\n", name);
  }
  return fmt::format("usage: talvor {} {} [--config <path>]\n", name, action);
}

}  // namespace

// The checks run in order: a not-exist error, then the unavailable-control sentinel, then a
// request error's own text, and otherwise the error's formatted form. Every line is prefixed with
// the command word.
void printDictationError(IO& io, std::string_view name, const base::Error& err) {
  std::string line;
  if (base::IsNotExist(err)) {
    line = fmt::format("{}: Talvor is not running\n", name);
  } else if (base::Is(err, runtimecontrol::kErrControlUnavailable)) {
    line = fmt::format("{}: live dictation control is unavailable; make sure the app is running and ready\n", name);
  } else if (const auto* req = base::As<runtimecontrol::dictationRequestError>(err)) {
    line = fmt::format("{}: {}\n", name, req->Text());
  } else {
    line = fmt::format("{}: {}\n", name, err);
  }
  Write(io.err, line);
}

int runDictationAction(IO& io, std::string_view name, std::string_view capture_mode, std::string_view action,
                       const std::vector<std::string>& args) {
  // With kStopOnError, Parse itself prints the usage and the error message before returning, so
  // this function only turns the error into a status.
  FlagSet fs(fmt::format("{} {}", name, action), ErrorHandling::kStopOnError);
  fs.SetOutput([&io](std::string_view s) { Write(io.err, s); });
  // These stay null unless the action is start, and they are dereferenced only in the start branch
  // below.
  std::string* mode_ref = nullptr;
  std::string* llm = nullptr;
  if (action == "start") {
    mode_ref = fs.String("mode", "", "mode override for the next recording only");
    llm = fs.String("llm", "", "LLM cleanup override for the next recording only: on or off");
  }
  std::string* config_path = fs.String("config", "", std::string(kConfigHelp));
  const std::string usage = ActionUsage(name, action);
  // The lambda captures fs and usage by reference; both outlive every Usage call made within this
  // function.
  fs.SetUsage([&] { Write(io.err, usage + fs.FlagUsages()); });
  // -h or --help yields status 0 through StatusFor, and any other flag error yields 2.
  if (base::Error err = fs.Parse(args)) return FlagSet::StatusFor(err);
  // Positional words after the action, e.g. "stop extra", print the usage and fail with 1.
  if (!fs.Args().empty()) {
    fs.Usage();
    return 1;
  }
  std::string path = *config_path;
  // Without --config, defaultConfigPath supplies the path; when it returns nothing, this returns 1
  // without printing anything of its own.
  if (path.empty()) {
    auto def = defaultConfigPath(io);
    if (!def) return 1;
    path = std::move(*def);
  }
  // The control endpoint is looked up in the config file's directory, not through the file itself.
  const std::string dir = base::filepath::Dir(path);

  if (action == "status") {
    auto st = runtimecontrol::getDictationStatus(dir);
    if (!st) {
      printDictationError(io, name, st.error());
      return 1;
    }
    std::string out = fmt::format("state: {}\n", st->state);
    // The capture mode line is printed only when the application reports a non-empty one.
    if (!st->capture_mode.empty()) out += fmt::format("capture_mode: {}\n", st->capture_mode);
    Write(io.out, out);
    return 0;
  }

  std::string ref, llm_mode;
  if (action == "start") {
    ref = base::TrimSpace(*mode_ref);
    // The raw --llm value is validated, but the trimmed value is what gets sent, so " OFF " is
    // sent as "OFF". With no --llm the empty value passes, per the tests.
    if (auto parsed = runtimecontrol::ParseLLMMode(*llm); !parsed) {
      Write(io.err, fmt::format("error: {}\n", parsed.error()));
      return 1;
    }
    llm_mode = base::TrimSpace(*llm);
  }
  // Status has already returned, so the action here is start or stop; for stop, ref and llm_mode
  // stay empty.
  auto st = runtimecontrol::callDictationControl(dir, action, ref, llm_mode, capture_mode);
  if (!st) {
    printDictationError(io, name, st.error());
    return 1;
  }
  // The wording of the success line follows the command word, not capture_mode.
  const bool quick = name == "quick-capture";
  std::string line;
  if (action == "stop") {
    // A stop whose resulting state is "processing" gets the descriptive line. Any other state is
    // echoed, e.g. "dictation stop request accepted (state: idle)".
    if (st->state == "processing") {
      line = quick ? "quick capture stopped; transcription will be saved to Inbox"
                   : "dictation stopped; transcription in progress";
    } else {
      line = fmt::format("{} stop request accepted (state: {})", name, st->state);
    }
  } else if (st->state == "recording") {
    line = quick ? "quick capture started" : "dictation started";
  } else {
    line = fmt::format("{} request accepted (state: {})", name, st->state);
  }
  Write(io.out, line + "\n");
  return 0;
}

int runLiveCaptureCommand(std::string_view name, std::string_view capture_mode,
                          const std::vector<std::string>& args) {
  // The overload taking IO lets callers supply the streams; this one uses a default IO.
  IO io;
  return runLiveCaptureCommand(name, capture_mode, args, io);
}

int runLiveCaptureCommand(std::string_view name, std::string_view capture_mode,
                          const std::vector<std::string>& args, IO& io) {
  const std::string usage = fmt::format("usage: talvor {} <start|stop|status> [flags]\n", name);
  if (args.empty()) {
    Write(io.err, usage);
    return 1;
  }
  // Matching is exact and case-sensitive, so "Start" is reported as an unknown subcommand.
  const std::string& action = args[0];
  if (action != "start" && action != "stop" && action != "status") {
    Write(io.err, fmt::format("unknown {} subcommand {}\n{}", name, base::Quote(action), usage));
    return 1;
  }
  // The action word is dropped so that the flag set sees only the words after it.
  return runDictationAction(io, name, capture_mode, action, std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace talvor::cli
