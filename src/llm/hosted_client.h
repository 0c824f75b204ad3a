#pragma once

// What the two hosted-API clients (Anthropic messages, OpenAI chat completions) share: the
// fields, the clean-up call built on the plain one, and how a base URL and path become the
// endpoint. Immutable after construction; safe for concurrent calls.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "llm/http.h"
#include "llm/processor.h"

namespace talvor::llm {

class HostedClient : public Processor, public Generator {
 public:
  // Sends the guardrail preamble with the prompt as the system text and the labelled transcript.
  base::Result<std::string> Process(std::string_view prompt, std::string_view text) const final;
  base::Result<std::string> Generate(std::string_view system, std::string_view user) const final;

  const std::string& endpoint() const { return endpoint_; }
  const std::string& model() const { return model_; }
  std::int64_t max_out() const { return max_out_; }
  std::int64_t timeout_seconds() const { return timeout_seconds_; }

 protected:
  // A blank base means `default_base`; a blank path `default_path`. A timeout of 0 or less
  // makes every call fail at once; a token limit below 1 means 8192.
  HostedClient(std::string api_key, std::string model, std::string_view base_url,
               std::string_view default_base, std::string_view endpoint_path,
               std::string_view default_path, std::int64_t timeout_seconds,
               std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http);

  // One request with its own deadline, system and user text as given.
  virtual base::Result<std::string> Call(std::string_view system, std::string_view user) const = 0;

  std::string api_key_;
  std::string model_;
  std::int64_t timeout_seconds_;
  std::int64_t max_out_;
  std::string endpoint_;
  std::shared_ptr<HTTPClient> http_;
};

}  // namespace talvor::llm
