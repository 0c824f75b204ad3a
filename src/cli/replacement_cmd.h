#pragma once

// `talvor replacement <list|add|remove>`: the global and per-mode replacements written in
// config.yaml, edited through the settings view and its writer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/common.h"
#include "config/web_config.h"

namespace talvor::cli {

int runReplacement(const std::vector<std::string>& args);
int runReplacement(const std::vector<std::string>& args, IO& io);

// The configured mode (an entry of the view's modes) for a reference.
base::Result<config::WebMode*> resolveWebMode(std::string_view ref, config::WebConfig& view);

void printReplacementBlock(IO& io, std::string_view title, const std::vector<mode::Replacement>& list);

// The list without the first entry matching `from` (and `to` when not blank), and whether one
// was removed.
std::pair<std::vector<mode::Replacement>, bool> removeReplacement(const std::vector<mode::Replacement>& list,
                                                                  std::string_view from, std::string_view to);

base::Error requireReplacementTarget(bool global, std::string_view mode);

}  // namespace talvor::cli
