#include "base/log.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace talvor::base {
namespace {

// A sink and the number of calls into it still running. The log's lock guards only the current
// sink pointer and the counts: the sink itself runs outside it, so a sink may log or swap sinks.
struct Installed {
  LogSink sink;
  int running = 0;
};

struct LogState {
  std::mutex mu;
  std::condition_variable idle;
  std::shared_ptr<Installed> current;
};

LogState& State() {
  static LogState state;
  return state;
}

// Calls into a sink on this thread, so that a sink replacing itself does not wait for itself.
thread_local int sink_depth = 0;

void WriteStderr(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  // One fwrite per line: stdio's own lock keeps lines whole.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  LogState& st = State();
  std::shared_ptr<Installed> next;
  if (sink) next = std::make_shared<Installed>(Installed{std::move(sink), 0});
  std::unique_lock lock(st.mu);
  std::shared_ptr<Installed> previous = std::exchange(st.current, std::move(next));
  if (!previous) return {};
  // The caller may free what the old sink uses once this returns: wait for its running calls,
  // except when called from inside a sink on this thread (that call cannot finish first).
  if (sink_depth == 0) st.idle.wait(lock, [&] { return previous->running == 0; });
  // A copy: the old sink may be the very function running this call.
  return previous->sink;
}

void LogLine(std::string_view message) {
  LogState& st = State();
  std::shared_ptr<Installed> installed;
  {
    std::lock_guard lock(st.mu);
    installed = st.current;
    if (installed) ++installed->running;
  }
  if (!installed) {
    WriteStderr(message);
    return;
  }
  // Log records carry the text without its line end, as Go's slog bridge strips it.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  ++sink_depth;
  installed->sink(message);
  --sink_depth;
  std::lock_guard lock(st.mu);
  if (--installed->running == 0) st.idle.notify_all();
}

}  // namespace talvor::base
