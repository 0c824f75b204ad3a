#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace talvor::base {
namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

LogSink& CurrentSink() {
  static LogSink sink;
  return sink;
}

void WriteStderr(std::string_view message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  std::lock_guard lock(LogMutex());
  std::swap(CurrentSink(), sink);
  return sink;
}

void LogLine(std::string_view message) {
  std::lock_guard lock(LogMutex());
  if (CurrentSink()) {
    // Log records carry the text without its line end, as Go's slog bridge strips it.
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    CurrentSink()(message);
  } else {
    WriteStderr(message);
  }
}

}  // namespace talvor::base
