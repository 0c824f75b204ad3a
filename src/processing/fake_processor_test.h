/*
 * Every call to Process returns the same stored reply, a string or an error, and records the
 * prompt and text under a mutex, so calls() can be read while other threads use the fake.
 * Answering and Failing build shared instances; a test hands one to Options::llm_client and keeps
 * its own pointer to inspect the calls afterwards.
 */
#pragma once

// A clean-up client that answers from a script and records what it was asked.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "llm/processor.h"

namespace talvor::processing {

class FakeProcessor final : public llm::Processor {
 public:
  struct Call {
    std::string prompt;
    std::string text;
  };

  explicit FakeProcessor(base::Result<std::string> reply) : reply_(std::move(reply)) {}

  base::Result<std::string> Process(std::string_view prompt,
                                    std::string_view text) const override {
    std::lock_guard lock(mu_);
    calls_.push_back({std::string(prompt), std::string(text)});
    return reply_;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  base::Result<std::string> reply_;
  mutable std::mutex mu_;
  // Mutable so that the const Process can still record each call.
  mutable std::vector<Call> calls_;
};

inline std::shared_ptr<FakeProcessor> Answering(std::string reply) {
  return std::make_shared<FakeProcessor>(std::move(reply));
}

inline std::shared_ptr<FakeProcessor> Failing(std::string message) {
  return std::make_shared<FakeProcessor>(base::Error::New(std::move(message)));
}

}  // namespace talvor::processing
