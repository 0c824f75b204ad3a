#pragma once

// What the harness's temporary HOME starts with.

#include <string>

#include "base/error.h"

namespace talvor::history {
class Log;
}

namespace talvor::webharness {

// config.yaml of the seeded HOME: a German primary language, three modes, two of them bound to
// applications (one by a URL rule).
base::Error WriteSeedConfig(const std::string& path, const std::string& model);

// About forty entries over several days, sources and modes: one changed by a global rule and a
// reprocessed copy of it, one in a private collection, two in the inbox, and one holding markup,
// which the page must show as text.
base::Error SeedHistory(history::Log& log);

// Empties the history for the next test: entries, snapshots, memberships, rules, summaries and
// the collections a user made.
base::Error ClearHistory(history::Log& log);

}  // namespace talvor::webharness
