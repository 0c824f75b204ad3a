#pragma once

// `talvor history [n]` (list or export the filtered entries) and `talvor history delete
// <id|latest>`. Neither loads the configuration: the database sits beside the --config path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "cli/common.h"
#include "history/entry.h"
#include "history/log.h"

namespace talvor::cli {

int runHistory(const std::vector<std::string>& args);
int runHistory(const std::vector<std::string>& args, IO& io);
int runHistoryDelete(const std::vector<std::string>& args, IO& io);

// A decimal whole number read from the start of the text (after blanks, with an optional sign);
// what follows it is ignored, so "12abc" is 12. None without digits or beyond 64 bits.
std::optional<std::int64_t> ParseLeadingInt(std::string_view text);

// "latest" in any case is the newest entry's id; otherwise a positive number read as above.
base::Result<std::int64_t> resolveHistoryTargetID(history::Log& log, std::string_view ref);

// Deletes the referenced entry and returns its id; "transcript N not found" when there is none.
base::Result<std::int64_t> deleteHistoryTarget(history::Log& log, std::string_view ref);

// Writes the export to `io.out`, or to the file at `out_path` when it is not blank. An
// unsupported format fails before the file is touched.
base::Error writeHistoryExport(IO& io, const std::vector<history::Entry>& entries, std::string_view format,
                               std::string_view out_path, bool full);

}  // namespace talvor::cli
