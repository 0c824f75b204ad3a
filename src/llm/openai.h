#pragma once

// The client of the OpenAI chat-completions API: OpenAI itself, xAI Grok (same shape, its own
// base) and custom providers speaking that protocol.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "llm/hosted_client.h"

namespace talvor::llm {

// OpenAI's public API base; its path is "/v1".
inline constexpr std::string_view kOpenAIBaseURL = "https://api.openai.com/v1";
inline constexpr std::string_view kChatCompletionsPath = "/v1/chat/completions";

// Errors: "openai: marshal request: ...", "openai: build request: ...", "openai: request
// failed: ...", "openai: read response: ...", "openai: parse response: ...", "openai: empty
// response", or the status error of provider "openai" for any status but 200; the same for
// xAI and custom providers.
class OpenAIClient final : public HostedClient {
 public:
  // A blank base means OpenAI's; a blank path "/v1/chat/completions". `http` defaults to the
  // shared libcurl client.
  OpenAIClient(std::string api_key, std::string model, std::string_view base_url,
               std::string_view endpoint_path, std::int64_t timeout_seconds,
               std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http = nullptr);

 private:
  base::Result<std::string> Call(std::string_view system, std::string_view user) const override;
};

OpenAIClient NewOpenAICompatible(std::string api_key, std::string model, std::string_view base_url,
                                 std::string_view endpoint_path, std::int64_t timeout_seconds,
                                 std::int64_t max_output_tokens,
                                 std::shared_ptr<HTTPClient> http = nullptr);

// The client for OpenAI itself.
OpenAIClient NewOpenAI(std::string api_key, std::string model, std::int64_t timeout_seconds,
                       std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http = nullptr);

}  // namespace talvor::llm
