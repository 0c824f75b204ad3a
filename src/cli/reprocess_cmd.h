#pragma once

// `talvor reprocess <id|latest>`: a stored entry's raw text through the text pipeline again,
// with the mode, rules and clean-up recorded with it, configured now, or named here. The new
// entry is stored beside the old one, printed and copied.

#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "history/entry.h"
#include "processing/reprocess.h"

namespace talvor::cli {

int runReprocess(const std::vector<std::string>& args);
int runReprocess(const std::vector<std::string>& args, IO& io);

struct ReprocessSelection {
  processing::ReprocessSelectors selectors;
  std::string label_fallback;  // what "mode:" shows when the new entry names no mode
};

// Values trimmed, case kept; a --mode makes the source "explicit" whatever --mode-source says.
ReprocessSelection buildReprocessSelectors(std::string_view mode, std::string_view mode_source,
                                           std::string_view replacement_source, std::string_view llm);

// The entry's mode name, else its mode id, else the fallback.
std::string modeLabelForEntry(std::string_view fallback, const history::Entry& entry);

}  // namespace talvor::cli
