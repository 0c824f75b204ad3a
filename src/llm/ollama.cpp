/*
 * Talks to an Ollama server over HTTP. Process and Generate both end in Chat, which posts one
 * non-streaming chat request under a deadline from the timeout and reads the reply with
 * ParseOllamaReply. ListModels sends its own GET for the model list and turns the body into
 * trimmed, sorted names with ParseTags. Both parsers skip unknown members but fail on wrongly
 * typed ones.
 */
#include "llm/ollama.h"

#include <algorithm>

#include "base/json_decode.h"
#include "base/strings.h"
#include "llm/call.h"
#include "llm/cleanup.h"
#include "llm/json_answer.h"
#include "logsafe/logsafe.h"

namespace talvor::llm {
namespace {

// Per the tests, a failed send reads "ollama: request failed (is Ollama running?): " followed by
// the transport text, and a bad status is named "ollama".
constexpr CallSpec kOllamaCall{"ollama", "request failed (is Ollama running?)", "ollama"};

base::Result<std::string> ParseOllamaReply(const std::string& body) {
  auto value = base::json::Parse(body);
  if (!value.ok()) return base::Errorf("ollama: parse response: {}", value.error());
  auto r = LenientReader(*value, "llm.ollamaChatResponse");
  std::string content;
  auto message = LenientObject(r, "message", "llm.ollamaMessage");
  message.Field("content", content);
  // Finish runs before the emptiness check, so a wrongly typed message such as "message":"x" is a
  // parse error, not an empty answer.
  if (base::Error err = r.Finish()) return base::Errorf("ollama: parse response: {}", err);
  // The content is not trimmed, so " as is " comes back unchanged; only zero length, or no message
  // at all, fails here.
  if (content.empty()) return base::NewError("ollama: empty response");
  return content;
}

struct TagsModel {
  std::string name;
};

base::Result<std::vector<std::string>> ParseTags(const std::string& body) {
  auto value = base::json::Parse(body);
  if (!value.ok()) return base::Errorf("ollama: parse tags response: {}", value.error());
  auto r = LenientReader(*value, "llm.ollamaTagsResponse");
  std::vector<TagsModel> models;
  LenientRecords(r, "models", "llm.ollamaTagsModel", models,
                 [](base::json::ObjectReader& item, TagsModel& m) { item.Field("name", m.name); });
  if (base::Error err = r.Finish()) return base::Errorf("ollama: parse tags response: {}", err);
  std::vector<std::string> names;
  names.reserve(models.size());
  for (const auto& m : models) {
    // Example: names "b", " a ", "  ", "B", "a" give "B", "a", "a", "b". Blanks are dropped,
    // duplicates are kept, and uppercase sorts before lowercase.
    const std::string_view name = base::TrimSpace(m.name);
    if (!name.empty()) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A null http falls back to the default client. The clock is kept by address, so it must outlive
// the client.
OllamaClient::OllamaClient(std::string model, std::string host, std::int64_t timeout_seconds,
                           std::shared_ptr<HTTPClient> http, const base::Clock& clock)
    : model_(std::move(model)),
      host_(std::move(host)),
      timeout_seconds_(timeout_seconds),
      http_(http ? std::move(http) : DefaultHTTPClient()),
      clock_(&clock) {}

OllamaClient NewOllama(std::string model, std::string host, std::int64_t timeout_seconds,
                       std::shared_ptr<HTTPClient> http) {
  return OllamaClient(std::move(model), std::move(host), timeout_seconds, std::move(http));
}

// The system message is the guardrail text followed directly by prompt, and the user message is
// text as TranscriptContent frames it.
base::Result<std::string> OllamaClient::Process(std::string_view prompt,
                                                std::string_view text) const {
  return Chat(WithCleanupGuardrails(prompt), TranscriptContent(text));
}

base::Result<std::string> OllamaClient::Generate(std::string_view system,
                                                 std::string_view user) const {
  return Chat(system, user);
}

base::Result<std::string> OllamaClient::Chat(std::string_view system,
                                             std::string_view user) const {
  const Deadline deadline = DeadlineAfter(timeout_seconds_);
  base::json::Value body = base::json::Value::object();
  body["messages"] = base::json::Value::array({Message("system", system), Message("user", user)});
  body["model"] = model_;
  body["stream"] = false;
  // host_ is joined without normalizing, so a host ending in "/" sends "//api/chat".
  auto answer = PostJSON(*http_, kOllamaCall, host_ + "/api/chat",
                         {{"content-type", "application/json"}}, body, deadline);
  if (!answer.ok()) return answer.error();
  return ParseOllamaReply(*answer);
}

base::Result<std::vector<std::string>> OllamaClient::ListModels() const {
  auto req = NewRequest("GET", host_ + "/api/tags", "", DeadlineAfter(timeout_seconds_));
  if (!req.ok()) return base::Errorf("ollama: build tags request: {}", req.error());
  // Unlike Chat, a send failure is returned unwrapped, so its text has no "ollama:" prefix.
  auto resp = http_->Do(*req);
  if (!resp.ok()) return resp.error();
  // A failed body read is reported ahead of any bad status.
  if (resp->body_error) return base::Errorf("ollama: read tags response: {}", resp->body_error);
  if (resp->status != 200) return logsafe::NewHTTPStatusError("ollama tags", resp->status);
  return ParseTags(resp->body);
}

// Goes through Process, so the guardrails are sent as in a real clean-up; the reply text is
// discarded.
base::Error OllamaClient::TestGenerate() const {
  return Process("Reply with OK.", "status check").error();
}

}  // namespace talvor::llm
