#pragma once

// `talvor semantic <status|rebuild|search>` and `talvor migrate <status|up|create>`: the
// history database beside --config, without loading the configuration.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "history/log.h"

namespace talvor::cli {

int runSemantic(const std::vector<std::string>& args);
int runSemantic(const std::vector<std::string>& args, IO& io);
int runMigrate(const std::vector<std::string>& args);
int runMigrate(const std::vector<std::string>& args, IO& io);

// Opens the history beside the configuration path; on failure prints "<action>: open failed:
// <reason>" and gives null.
std::unique_ptr<history::Log> openSemanticHistory(IO& io, std::string_view action, const std::string& config_path);

}  // namespace talvor::cli
