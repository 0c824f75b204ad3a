#pragma once

// `talvor model <list|remove>` over the configured models folder, and `talvor download-model
// [id]` into the default one.

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/common.h"
#include "config/model_usage.h"

namespace talvor::cli {

int runModel(const std::vector<std::string>& args);
int runModel(const std::vector<std::string>& args, IO& io);
base::Error execModel(const std::vector<std::string>& args, IO& io);

int runDownloadModel(const std::vector<std::string>& args);
int runDownloadModel(const std::vector<std::string>& args, IO& io);

// One label per folder using the model: its trimmed name, else its trimmed id.
std::vector<std::string> modelWatchFolderLabels(const config::ModelUsage& usage);

}  // namespace talvor::cli
