/*
 * Swaps in a log sink that appends every message to a guarded list, and restores the previous sink
 * on destruction.
 */
#include "testing/log_capture.h"

namespace talvor::testing {

LogCapture::LogCapture() {
  // The sink captures this, so the capture must stay alive until the destructor swaps the saved
  // sink back in.
  previous_ = base::SetLogSink([this](std::string_view message) {
    std::lock_guard lock(mu_);
    lines_.emplace_back(message);
  });
}

LogCapture::~LogCapture() { base::SetLogSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

bool LogCapture::Has(std::string_view line) const {
  std::lock_guard lock(mu_);
  for (const auto& l : lines_) {
    if (l == line) return true;
  }
  return false;
}

bool LogCapture::HasPrefix(std::string_view prefix) const {
  std::lock_guard lock(mu_);
  for (const auto& l : lines_) {
    if (l.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace talvor::testing
