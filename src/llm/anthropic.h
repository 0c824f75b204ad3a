#pragma once

// The client of the Anthropic messages API: Anthropic itself and custom providers speaking the
// same protocol.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "llm/hosted_client.h"

namespace talvor::llm {

// Anthropic's public API base; its path is "/v1".
inline constexpr std::string_view kAnthropicBaseURL = "https://api.anthropic.com/v1";

// Errors: "llm: marshal request: ...", "llm: build request: ...", "llm: request failed: ...",
// "llm: read response: ...", "llm: parse response: ...", "llm: empty response", or the status
// error of provider "llm" for any status but 200.
class Client final : public HostedClient {
 public:
  // A blank base means Anthropic's; a blank path "/v1/messages". `http` defaults to the shared
  // libcurl client.
  Client(std::string api_key, std::string model, std::string_view base_url,
         std::string_view endpoint_path, std::int64_t timeout_seconds,
         std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http = nullptr);

 private:
  base::Result<std::string> Call(std::string_view system, std::string_view user) const override;
};

Client NewAnthropicCompatible(std::string api_key, std::string model, std::string_view base_url,
                              std::string_view endpoint_path, std::int64_t timeout_seconds,
                              std::int64_t max_output_tokens,
                              std::shared_ptr<HTTPClient> http = nullptr);

// The client for Anthropic itself.
Client New(std::string api_key, std::string model, std::int64_t timeout_seconds,
           std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http = nullptr);

}  // namespace talvor::llm
