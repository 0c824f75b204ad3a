#pragma once

// Collects the process log's lines while it is alive, then restores the previous sink.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace talvor::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Whether some line equals `line`, or begins with `prefix`.
  bool Has(std::string_view line) const;
  bool HasPrefix(std::string_view prefix) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  base::LogSink previous_;
};

}  // namespace talvor::testing
