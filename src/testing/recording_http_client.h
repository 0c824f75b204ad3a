#pragma once

// An llm::HTTPClient that records each request and answers from a script, with no network:
// for tests that look at exactly what a client asks (header values byte for byte, deadlines)
// or at answers a real server would not give. Header-only; link talvor_llm.

#include <mutex>
#include <utility>
#include <vector>

#include "llm/http.h"

namespace talvor::testing {

class RecordingHTTPClient : public llm::HTTPClient {
 public:
  explicit RecordingHTTPClient(base::Result<llm::HTTPResponse> answer = llm::HTTPResponse{200, {}, {}})
      : answer_(std::move(answer)) {}

  base::Result<llm::HTTPResponse> Do(const llm::HTTPRequest& request) override {
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    return answer_;
  }

  void Answer(base::Result<llm::HTTPResponse> answer) {
    std::lock_guard lock(mu_);
    answer_ = std::move(answer);
  }

  std::vector<llm::HTTPRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  base::Result<llm::HTTPResponse> answer_;
  std::vector<llm::HTTPRequest> requests_;
};

}  // namespace talvor::testing
