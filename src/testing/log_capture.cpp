#include "testing/log_capture.h"

namespace talvor::testing {

LogCapture::LogCapture() {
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

}  // namespace talvor::testing
