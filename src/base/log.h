#pragma once

// The process's standard log (Go's log package). Until the runtime installs a sink, lines go to
// standard error as "2006/01/02 15:04:05 message". Safe from any thread; lines to standard error
// never interleave.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace talvor::base {

// Receives each message without prefix or final newline. Called outside the log's lock, from
// whichever thread logs (so possibly from several at once); a sink may itself log.
using LogSink = std::function<void(std::string_view message)>;

// Installs `sink` and returns the previous one; an empty sink restores standard error. Returns
// once calls into the previous sink on other threads have finished.
LogSink SetLogSink(LogSink sink);

void LogLine(std::string_view message);

template <class... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  LogLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace talvor::base
