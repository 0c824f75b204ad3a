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

// A handful of entries from several sources and modes; one holds markup, which the page must
// show as text.
base::Error SeedHistory(history::Log& log);

}  // namespace talvor::webharness
