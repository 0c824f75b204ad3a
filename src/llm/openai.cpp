/*
 * Sends one chat-completions request per call and returns the first choice's text. Call builds a
 * JSON body of max_tokens, a system and a user message and the model, then posts it with a bearer
 * header through PostJSON under a deadline taken from the timeout. ParseOpenAIReply turns the
 * reply body into text. Both factories go through the constructor, which gives HostedClient
 * OpenAI's base and the chat path to use for a blank base or path.
 */
#include "llm/openai.h"

#include <utility>
#include <vector>

#include "base/json_decode.h"
#include "llm/call.h"
#include "llm/json_answer.h"

namespace talvor::llm {
namespace {

// Labels the PostJSON call; going by the documented errors, it yields the "openai: request failed"
// prefix and the "openai" provider of status errors.
constexpr CallSpec kOpenAICall{"openai", "request failed", "openai"};

struct Choice {
  std::string content;
};

// A field of the wrong type fails with "openai: parse response"; a null message only leaves the
// text empty, which ends as the empty-response error, as the tests show.
base::Result<std::string> ParseOpenAIReply(const std::string& body) {
  auto value = base::json::Parse(body);
  if (!value.ok()) return base::Errorf("openai: parse response: {}", value.error());
  auto r = LenientReader(*value, "llm.chatResponse");
  std::vector<Choice> choices;
  LenientRecords(r, "choices", "llm.chatChoice", choices,
                 [](base::json::ObjectReader& item, Choice& c) {
                   auto message = LenientObject(item, "message", "llm.chatMessage");
                   message.Field("content", c.content);
                 });
  if (base::Error err = r.Finish()) return base::Errorf("openai: parse response: {}", err);
  // Only the first choice counts.
  if (choices.empty() || choices.front().content.empty()) {
    return base::NewError("openai: empty response");
  }
  // The text is not trimmed: " kept \n" comes back as is.
  return std::move(choices.front().content);
}

}  // namespace

OpenAIClient::OpenAIClient(std::string api_key, std::string model, std::string_view base_url,
                           std::string_view endpoint_path, std::int64_t timeout_seconds,
                           std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http)
    : HostedClient(std::move(api_key), std::move(model), base_url, kOpenAIBaseURL, endpoint_path,
                   kChatCompletionsPath, timeout_seconds, max_output_tokens, std::move(http)) {}

base::Result<std::string> OpenAIClient::Call(std::string_view system,
                                             std::string_view user) const {
  // A timeout of 0 gives a deadline already past, so the post fails with "context deadline
  // exceeded" and no request reaches the server.
  const Deadline deadline = DeadlineAfter(timeout_seconds_);
  base::json::Value body = base::json::Value::object();
  body["max_tokens"] = max_out_;
  // Both messages are always sent, the system one even when its text is empty.
  body["messages"] = base::json::Value::array({Message("system", system), Message("user", user)});
  body["model"] = model_;
  // An empty key still sends "Bearer " with nothing after it.
  std::vector<HTTPHeader> headers = {
      {"Authorization", "Bearer " + api_key_},
      {"Content-Type", "application/json"},
  };
  auto answer = PostJSON(*http_, kOpenAICall, endpoint_, std::move(headers), body, deadline);
  if (!answer.ok()) return answer.error();
  return ParseOpenAIReply(*answer);
}

OpenAIClient NewOpenAICompatible(std::string api_key, std::string model, std::string_view base_url,
                                 std::string_view endpoint_path, std::int64_t timeout_seconds,
                                 std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http) {
  return OpenAIClient(std::move(api_key), std::move(model), base_url, endpoint_path,
                      timeout_seconds, max_output_tokens, std::move(http));
}

OpenAIClient NewOpenAI(std::string api_key, std::string model, std::int64_t timeout_seconds,
                       std::int64_t max_output_tokens, std::shared_ptr<HTTPClient> http) {
  return OpenAIClient(std::move(api_key), std::move(model), kOpenAIBaseURL, kChatCompletionsPath,
                      timeout_seconds, max_output_tokens, std::move(http));
}

}  // namespace talvor::llm
