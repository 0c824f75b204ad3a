#pragma once

// What every subcommand shares: its streams, finding and loading the configuration, the
// fallback warning, the history-open failure line, the models folder, and the choices of the
// text commands (input, mode, clean-up switch, pipeline options).
//
// Helpers that "end the command" print their line and hand back nothing; the caller then
// returns status 1 to main, so watchers and timers are closed on the way out.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm_setup.h"
#include "base/error.h"
#include "base/result.h"
#include "config/manager.h"
#include "mode/mode.h"
#include "processing/pipeline.h"

namespace talvor::cli {

struct IO {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

void Write(std::FILE* f, std::string_view text);

// The help text of every --config flag.
inline constexpr std::string_view kConfigHelp =
    "path to config.yaml (default: ~/Library/Application Support/Talvor/config.yaml)";

// Writes the whole text to the path as given, created with `perm` (under the umask) or
// truncated, as Go's os.WriteFile does.
base::Error WriteFileAt(const std::string& path, std::string_view data, unsigned perm);

// An error whose line was printed where it happened; the family printers add nothing.
extern const base::Error kErrReported;

// The families' one printer: 0 for no error, else "error: <text>" (unless already reported)
// and 1.
int printFamilyError(IO& io, const base::Error& err);

// Prepares the default storage and returns the default config.yaml path; on failure prints
// "error: cannot prepare app storage: <cause>" and returns nothing.
std::optional<std::string> defaultConfigPath(IO& io);

// The directory of the --config path (the default path's when empty), for the commands that
// open the history without loading the configuration; nothing after printing the failure.
std::optional<std::string> configDir(IO& io, const std::string& config_path);

// Loads the configuration at `path` (the default path when empty); on failure prints
// "error: load config: <cause>" and returns null.
std::unique_ptr<config::Manager> mustLoadConfig(IO& io, std::string_view path);

// Prints the manager's fallback message, if any, as one line.
void warnIfConfigFallback(IO& io, const config::Manager& cfg);

// Prints "<prefix>: <reason>" (the typed store issue's text when the error carries one) and
// returns 1, the command's status.
int fatalHistoryOpen(IO& io, std::string_view prefix, const base::Error& err);

// The default models folder; on failure prints "error: cannot resolve models dir: <cause>".
std::optional<std::string> defaultModelsDir(IO& io);

// Whether standard input is a terminal: true when its information cannot be read or it is a
// character device. Replaceable by tests.
extern std::function<bool()> stdinIsTerminal;

// Whether a text command reads standard input, from its --stdin switch, --file path and
// inline words.
base::Result<bool> resolveCLITextInputUseStdin(bool use_stdin, std::string_view file,
                                               const std::vector<std::string>& inline_words);

// The mode a text command uses: the given reference, else state.json's last mode, else the
// first mode.
base::Result<mode::Mode> resolveCLIMode(const config::Manager& cfg, std::string_view ref);

// The clean-up switch of a text command: state.json's, overridden by --llm on|off.
base::Result<bool> resolveCLICleanupEnabled(const config::Manager& cfg, std::string_view llm);

// The LLM set-up the commands use (the runtime's); replaceable by tests.
using LLMSetupFunc = std::function<app::LLMSetup(const config::Manager&)>;
extern LLMSetupFunc resolveLLMSetup;

processing::Options buildCLIProcessingOptions(const config::Manager& cfg, bool cleanup_enabled,
                                              const mode::Mode& m);

// "--llm must be on or off" for anything but on, off or empty (after trimming, any case);
// empty gives `def`.
base::Result<bool> ParseLLMSwitch(std::string_view value, bool def);

}  // namespace talvor::cli
