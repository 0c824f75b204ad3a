#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "cli/cleanup_cmd.h"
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

struct Subcommand {
  std::string_view word;
  int (*run)(const Args& args);
};

// The subcommands: each gets the words after its own and returns the process's status.
const Subcommand kSubcommands[] = {
    {"mcp", [](const Args& args) { return talvor::mcp::Start(args); }},
    {"transcribe", [](const Args& args) { return talvor::cli::runTranscribe(args); }},
    {"cleanup", [](const Args& args) { return talvor::cli::runCleanup(args); }},
    {"config", [](const Args& args) { return talvor::cli::runConfig(args); }},
    {"mode", [](const Args& args) { return talvor::cli::runMode(args); }},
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

}  // namespace

int main(int argc, char** argv) {
#ifdef TALVOR_TEST_HOOKS
  if (talvor::base::Error err = talvor::testing::InstallTestHooks()) {
    std::fprintf(stderr, "error: test hooks: %s\n", err.message().c_str());
    return 1;
  }
#endif
  if (argc < 2) {
    // The menu-bar application is not part of this build yet.
    std::fputs(talvor::cli::helpText().c_str(), stderr);
    return 1;
  }
  const std::string_view word = argv[1];
  const Args args(argv + 2, argv + argc);
  if (word == "help" || word == "-h" || word == "--help") {
    std::fputs(talvor::cli::helpText().c_str(), stdout);
    return 0;
  }
  if (word == "version" || word == "-version" || word == "--version") {
    std::printf("%s\n", TALVOR_VERSION);
    return 0;
  }
  for (const Subcommand& sub : kSubcommands) {
    if (word == sub.word) return sub.run(args);
  }
  std::fprintf(stderr, "unknown subcommand %s\n\n%s", talvor::base::Quote(word).c_str(),
               talvor::cli::helpText().c_str());
  return 1;
}
