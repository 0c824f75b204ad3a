#pragma once

// The process entry's dispatch: the first word picks the subcommand, help and version are
// answered here, and with no word the menu-bar application runs on the default configuration.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"

namespace talvor::cli {

struct Subcommand {
  std::string_view word;
  // Gets the words after its own and returns the process's status; none when the subcommand
  // is not part of this build.
  int (*run)(const std::vector<std::string>& args);
};

// `words` are the process arguments after the program name. `run_app` gets the default
// config.yaml path and returns the status.
int dispatch(std::span<const Subcommand> table, std::span<const std::string> words, IO& io,
             std::string_view version, const std::function<int(const std::string&)>& run_app);

}  // namespace talvor::cli
