/*
 * Sets up process-wide crypto behavior at exit and installs test hooks in builds that define
 * TALVOR_TEST_HOOKS. It then hands the command-line words to the CLI dispatcher, along with the
 * subcommand table, the build's version string and a function that runs the menu-bar application.
 * Each table row maps a subcommand name to a lambda that forwards the remaining words to the
 * matching runner and returns its status. dictation and quick-capture share one runner, told apart
 * by the two names passed with them.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_app.h"
#include "base/crypto_init.h"
#include "cli/cleanup_cmd.h"
#include "cli/dictation_cmd.h"
#include "cli/entry.h"
#include "cli/help.h"
#include "cli/history_cmd.h"
#include "cli/mode_cmd.h"
#include "cli/model_cmds.h"
#include "cli/package_cmds.h"
#include "cli/reprocess_cmd.h"
#include "cli/semantic_cmds.h"
#include "cli/replacement_cmd.h"
#include "cli/text_cmds.h"
#include "cli/transcribe.h"
#include "cli/watch_cmd.h"
#include "mcp/start.h"
#ifdef TALVOR_TEST_HOOKS
#include "testing/test_hooks.h"
#endif

namespace {

using Args = std::vector<std::string>;

using talvor::cli::Subcommand;

// The subcommands: each gets the words after its own and returns the process's status. A row
// whose function is nullptr answers that the subcommand is not in this build.
const Subcommand kSubcommands[] = {
    {"mcp", [](const Args& args) { return talvor::mcp::Start(args); }},
    {"transcribe", [](const Args& args) { return talvor::cli::runTranscribe(args); }},
    {"cleanup", [](const Args& args) { return talvor::cli::runCleanup(args); }},
    {"config", [](const Args& args) { return talvor::cli::runConfig(args); }},
    {"mode", [](const Args& args) { return talvor::cli::runMode(args); }},
    {"dictation", [](const Args& args) { return talvor::cli::runLiveCaptureCommand("dictation", "dictation", args); }},
    {"quick-capture",
     [](const Args& args) { return talvor::cli::runLiveCaptureCommand("quick-capture", "quick_capture", args); }},
    {"replacement", [](const Args& args) { return talvor::cli::runReplacement(args); }},
    {"history", [](const Args& args) { return talvor::cli::runHistory(args); }},
    {"import-text", [](const Args& args) { return talvor::cli::runImportText(args); }},
    {"process", [](const Args& args) { return talvor::cli::runProcess(args); }},
    {"reprocess", [](const Args& args) { return talvor::cli::runReprocess(args); }},
    {"rule-package", [](const Args& args) { return talvor::cli::runRulePackage(args); }},
    {"mode-package", [](const Args& args) { return talvor::cli::runModePackage(args); }},
    {"model", [](const Args& args) { return talvor::cli::runModel(args); }},
    {"download-model", [](const Args& args) { return talvor::cli::runDownloadModel(args); }},
    {"semantic", [](const Args& args) { return talvor::cli::runSemantic(args); }},
    {"migrate", [](const Args& args) { return talvor::cli::runMigrate(args); }},
    {"watch", [](const Args& args) { return talvor::cli::runWatch(args); }},
};

// The menu-bar application on the given config.yaml; its status is the process's.
int runMenuBarApp(const std::string& config_path) {
  // The platform object is created here and passed by reference to runApp, together with the
  // default app parts.
  auto platform = talvor::app::LinuxPlatform();
  return talvor::app::runApp(*platform, config_path, talvor::app::DefaultAppParts());
}

}  // namespace

int main(int argc, char** argv) {
  // This is called first, before any other work or early return.
  talvor::base::SkipCryptoCleanupAtExit();
#ifdef TALVOR_TEST_HOOKS
  // A failure to install the hooks ends the program with status 1 before any subcommand runs.
  if (talvor::base::Error err = talvor::testing::InstallTestHooks()) {
    std::fprintf(stderr, "error: test hooks: %s\n", err.message().c_str());
    return 1;
  }
#endif
  // argv[0], the program path, is dropped, so words holds only the arguments that follow it.
  const Args words(argv + 1, argv + argc);
  talvor::cli::IO io;
  // The return value of dispatch becomes the process's exit status; runMenuBarApp is the function
  // it is given for starting the menu-bar application.
  return talvor::cli::dispatch(kSubcommands, words, io, TALVOR_VERSION, runMenuBarApp);
}
