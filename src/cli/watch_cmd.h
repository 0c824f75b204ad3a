#pragma once

// `talvor watch <list|add|remove|enable|disable|set|scan|reset>`: the watched folders of
// config.yaml, edited through the settings record, and one-shot scans and resets of them.
// Watching folders for new files is the application's job, not this command's.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/common.h"
#include "config/web_config.h"

namespace talvor::cli {

int runWatch(const std::vector<std::string>& args);
int runWatch(const std::vector<std::string>& args, IO& io);

// The first folder whose id or name is exactly the trimmed reference; -1 when none.
int findWatchFolderIndex(const std::vector<config::WebWatchFolder>& folders, std::string_view ref);

// The first text not blank after trimming, trimmed.
std::string firstNonEmpty(const std::vector<std::string_view>& texts);

// The last element of the trimmed path, trailing slashes ignored ("" for only slashes).
std::string filepathBase(std::string_view path);

// Empty or "on" is true, "off" false (trimmed, any case); else "--llm must be on or off".
base::Result<bool> parseLLMModeFlag(std::string_view value);

}  // namespace talvor::cli
