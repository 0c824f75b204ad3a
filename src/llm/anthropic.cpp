/*
 * Sends one chat turn to a messages-style endpoint and returns the reply text. Client::Call builds
 * the JSON body and headers and hands them to PostJSON with a deadline taken at the start. It
 * passes the 200 body to ParseAnthropicReply, which keeps only the first content block's text. The
 * two factory functions differ only in whether the caller picks the base and path or the Anthropic
 * defaults are used.
 */
#include "llm/anthropic.h"

#include <utility>
#include <vector>

#include "base/json_decode.h"
#include "llm/call.h"
#include "llm/json_answer.h"

namespace talvor::llm {
namespace {

// Errors then read "llm: request failed: ...", and status errors carry provider "llm".
constexpr CallSpec kAnthropicCall{"llm", "request failed", "llm"};
constexpr std::string_view kMessagesPath = "/v1/messages";

struct ContentBlock {
  std::string text;
};

base::Result<std::string> ParseAnthropicReply(const std::string& body) {
  auto value = base::json::Parse(body);
  if (!value.ok()) return base::Errorf("llm: parse response: {}", value.error());
  auto r = LenientReader(*value, "llm.messagesResponse");
  std::vector<ContentBlock> content;
  // Block fields other than "text", such as "type" or the reply's "id", are skipped. A null
  // "content" reads as no blocks. A "content" that is not an array, or a "text" that is not a
  // string, is reported by Finish below.
  LenientRecords(r, "content", "llm.contentBlock", content,
                 [](base::json::ObjectReader& item, ContentBlock& b) { item.Field("text", b.text); });
  if (base::Error err = r.Finish()) return base::Errorf("llm: parse response: {}", err);
  // Only the first block counts, even when a later one has text.
  if (content.empty() || content.front().text.empty()) {
    return base::NewError("llm: empty response");
  }
  // Returned untrimmed, so "  spaced  \n" comes back as is; trimming is left to the caller.
  return std::move(content.front().text);
}

}  // namespace

Client::Client(std::string api_key, std::string model, std::string_view base_url,
               std::string_view endpoint_path, std::int64_t timeout_seconds,
               std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http)
    : HostedClient(std::move(api_key), std::move(model), base_url, kAnthropicBaseURL,
                   endpoint_path, kMessagesPath, timeout_seconds, max_output_tokens,
                   std::move(http)) {}

base::Result<std::string> Client::Call(std::string_view system, std::string_view user) const {
  // Taken before the body is built, so one deadline bounds encoding, sending and reading. A zero
  // or negative timeout fails before any connection is made.
  const Deadline deadline = DeadlineAfter(timeout_seconds_);
  base::json::Value body = base::json::Value::object();
  body["max_tokens"] = max_out_;
  // The system text travels as the top-level "system" field, not as a message.
  body["messages"] = base::json::Value::array({Message("user", user)});
  body["model"] = model_;
  body["system"] = std::string(system);
  // The key header is sent even when the key is empty.
  std::vector<HTTPHeader> headers = {
      {"x-api-key", api_key_},
      {"anthropic-version", "2023-06-01"},
      {"content-type", "application/json"},
  };
  auto answer = PostJSON(*http_, kAnthropicCall, endpoint_, std::move(headers), body, deadline);
  // PostJSON errors, status errors among them, pass through unwrapped.
  if (!answer.ok()) return answer.error();
  return ParseAnthropicReply(*answer);
}

Client NewAnthropicCompatible(std::string api_key, std::string model, std::string_view base_url,
                              std::string_view endpoint_path, std::int64_t timeout_seconds,
                              std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http) {
  return Client(std::move(api_key), std::move(model), base_url, endpoint_path, timeout_seconds,
                max_output_tokens, std::move(http));
}

Client New(std::string api_key, std::string model, std::int64_t timeout_seconds,
           std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http) {
  return Client(std::move(api_key), std::move(model), kAnthropicBaseURL, kMessagesPath,
                timeout_seconds, max_output_tokens, std::move(http));
}

}  // namespace talvor::llm
